// video_encode.cpp -- MP4 files of H.264 video and AAC sound through the FFmpeg libraries
#include "video_encode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "log.h"

// Pixel buffers in turn: the one the game thread fills, those queued, the
// one being converted.
enum { VIDEO_ENCODE_BUFFERS = VIDEO_ENCODE_QUEUE + 2 };
// x264 frame threads: each holds frames of its own (some 20 MiB at 720p),
// and past four they gain little beside a software renderer's threads.
enum { VIDEO_ENCODE_THREADS_MAX = 4 };

// Carries one frame and its sound from the game thread to the converter thread, the first step of
// an export to MP4. The converter turns the pixels into a YUV frame and passes both on as a
// YuvItem to the encoder thread, which encodes, writes and closes the file. The queues, free lists
// and result flags sit in enc under one lock and one condition variable. An export is opened, then
// video_encode_frame_buffer and video_encode_push alternate for each frame, and
// video_encode_finish or video_encode_abort ends it.
struct RawItem {
    int buffer;                 // pixel buffer index, -1 for the end of the streams
    std::vector<int16_t> sound; // interleaved stereo of this frame
};
// The item owns its frame until the encoder puts it on yuv_free. Frames still queued after an
// abort are freed by video_encode_free.
struct YuvItem {
    AVFrame* frame; // nullptr for the end of the streams
    std::vector<int16_t> sound;
};

// One export, from open to finish or abort.
static struct {
    // Used without the lock, since neither worker touches it.
    bool active;
    VideoEncodeSettings settings;
    char path[1024];
    // The FFmpeg objects are used without the lock: while the workers run, the converter works
    // with sws, and the encoder with the codecs, swr, fifo, packet and counters. They may be freed
    // only after both threads have been joined.
    AVFormatContext* format;
    AVCodecContext* video;
    AVCodecContext* audio;
    AVStream* video_stream;
    AVStream* audio_stream;
    SwsContext* sws;
    SwrContext* swr;
    AVAudioFifo* fifo;
    AVPacket* packet;
    // Also the next frame's timestamp, as the codec's time base is one frame.
    int64_t video_pts; // frames sent to the video encoder
    int64_t audio_pts; // samples sent to the audio encoder

    // The contents are not locked. Each index has one holder at a time: the free list, filling, a
    // queued item or the converter.
    std::vector<uint8_t> pixels[VIDEO_ENCODE_BUFFERS];
    std::vector<int> free_buffers; // guarded by lock
    int filling;                   // buffer handed to the game thread, -1 if none

    std::mutex lock;
    // Threads wait here for different things, so changes are announced with notify_all; notify_one
    // could wake a thread that has nothing to do.
    std::condition_variable changed; // any queue or the free list changed
    std::deque<RawItem> raw;
    std::deque<YuvItem> yuv;
    std::vector<AVFrame*> yuv_free; // converted frames the encoder is done with, for reuse
    bool stop;       // abort: workers drop everything and end
    bool failed;     // a worker failed; reason holds why
    char reason[256];
    bool finished;   // the encode worker wrote the trailer
    std::thread converter, encoder;
    // Added to under the lock while the workers run, read by video_encode_finish after the join.
    double convert_seconds, encode_seconds;
    long frames_written;
} enc;

// The steady clock does not jump when the system time is set, so differences between two readings
// hold.
static double video_encode_clock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps the first failure, as later ones tend to follow from it. It takes the lock itself, so the
// caller must not hold it. The wake-up releases a game thread waiting for a buffer.
static void video_encode_fail(const char* what, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(error, text, sizeof(text));
    std::lock_guard<std::mutex> hold(enc.lock);
    if(!enc.failed) {
        enc.failed = true;
        snprintf(enc.reason, sizeof(enc.reason), "%s: %s", what, text);
    }
    enc.changed.notify_all();
}

// Takes the lock, so it must not be called with the lock held.
static bool video_encode_failed() {
    std::lock_guard<std::mutex> hold(enc.lock);
    return enc.failed || enc.stop;
}

// Has to choose in the same order as video_encode_open_video, or the name shown would differ from
// the encoder used.
const char* video_encode_h264_name() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if(!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    return codec ? codec->name : "none";
}

bool video_encode_active() {
    return enc.active;
}

// Writes every packet the codec has ready; false once writing failed.
static bool video_encode_drain(AVCodecContext* codec, AVStream* stream) {
    while(true) {
        int r = avcodec_receive_packet(codec, enc.packet);
        // EAGAIN means the codec wants more input, EOF that it has been flushed dry. Both are the
        // normal end of this loop.
        if(r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if(r < 0) {
            video_encode_fail("Encoding failed", r);
            return false;
        }
        // The muxer may pick its own time base when the header is written. With 1/30 for the codec
        // and 1/15360 for the stream, timestamp 30 becomes 15360.
        av_packet_rescale_ts(enc.packet, codec->time_base, stream->time_base);
        enc.packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, so the same one can be filled
        // again on the next turn.
        r = av_interleaved_write_frame(enc.format, enc.packet);
        // Out to the file now: the library would keep the whole video in
        // its buffer until the end, and a full disk would show only then.
        if(r >= 0)
            avio_flush(enc.format->pb);
        // avio_flush returns nothing; a failed write shows only in the error field.
        if(r >= 0 && enc.format->pb->error < 0)
            r = enc.format->pb->error;
        if(r < 0) {
            video_encode_fail("Cannot write the video file", r);
            return false;
        }
    }
}

// Sends the whole AAC frames the queue holds (with flush, the rest too).
static bool video_encode_audio_frames(bool flush) {
    int size = enc.audio->frame_size;
    // With a frame size of 1024 and 2500 samples waiting, two frames go out and 452 samples stay
    // for the next call. With flush they go out as a short last frame.
    while(av_audio_fifo_size(enc.fifo) >= size || (flush && av_audio_fifo_size(enc.fifo) > 0)) {
        int n = av_audio_fifo_size(enc.fifo) < size ? av_audio_fifo_size(enc.fifo) : size;
        AVFrame* frame = av_frame_alloc();
        frame->nb_samples = n;
        frame->format = enc.audio->sample_fmt;
        frame->sample_rate = enc.audio->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &enc.audio->ch_layout);
        int r = av_frame_get_buffer(frame, 0);
        if(r >= 0)
            r = av_audio_fifo_read(enc.fifo, (void**)frame->data, n) == n ? 0 : AVERROR(EIO);
        // Timestamps count samples, matching the time base of one sample, so sound time follows
        // the samples sent and not the video frames.
        frame->pts = enc.audio_pts;
        enc.audio_pts += n;
        if(r >= 0)
            r = avcodec_send_frame(enc.audio, frame);
        // The encoder takes its own reference, so ours is dropped whether or not sending worked.
        av_frame_free(&frame);
        if(r < 0) {
            video_encode_fail("Sound encoding failed", r);
            return false;
        }
        // Emptying the encoder after each frame keeps it from refusing the next one with EAGAIN.
        if(!video_encode_drain(enc.audio, enc.audio_stream))
            return false;
    }
    return true;
}

static bool video_encode_sound(const std::vector<int16_t>& sound) {
    // An export without a sound stream, or a frame without sound, counts as success.
    if(!enc.audio || sound.empty())
        return true;
    // Samples per channel: 3200 interleaved stereo values are 1600 samples.
    int samples = (int)(sound.size() / VIDEO_ENCODE_AUDIO_CHANNELS);
    uint8_t* planes[VIDEO_ENCODE_AUDIO_CHANNELS] = {};
    int r = av_samples_alloc(planes, nullptr, VIDEO_ENCODE_AUDIO_CHANNELS, samples, enc.audio->sample_fmt, 0);
    if(r < 0) {
        video_encode_fail("Out of memory for sound", r);
        return false;
    }
    const uint8_t* in = (const uint8_t*)sound.data();
    // Both sides have the same rate and only the sample format changes, so room for as many
    // samples as went in is enough.
    int converted = swr_convert(enc.swr, planes, samples, &in, samples);
    if(converted > 0)
        av_audio_fifo_write(enc.fifo, (void**)planes, converted);
    // All planes lie in one block that starts at the first, so this frees every channel.
    av_freep(&planes[0]);
    if(converted < 0) {
        video_encode_fail("Sound conversion failed", converted);
        return false;
    }
    return video_encode_audio_frames(false);
}

// Ends both streams, writes the index (moved to the front for streaming)
// and closes the file.
static void video_encode_end_streams() {
    // A null frame tells the encoder that no more will come, and the drain then writes the frames
    // it held back.
    if(avcodec_send_frame(enc.video, nullptr) >= 0)
        video_encode_drain(enc.video, enc.video_stream);
    // The checks run left to right: after a failure the remaining sound is not sent. The rest of
    // the fifo must go in before the null frame, since the encoder takes nothing after it.
    if(enc.audio && !video_encode_failed() && video_encode_audio_frames(true) &&
       avcodec_send_frame(enc.audio, nullptr) >= 0)
        video_encode_drain(enc.audio, enc.audio_stream);
    // Either drain may have failed, and then no index is written.
    if(video_encode_failed())
        return;
    int r = av_write_trailer(enc.format);
    if(r >= 0 && enc.format->pb->error < 0)
        r = enc.format->pb->error;
    if(r < 0) {
        video_encode_fail("Cannot write the video file", r);
        return;
    }
    // Closed here and not left to video_encode_free, so that an error on closing still fails the
    // export. The call nulls pb, so it is not closed twice.
    r = avio_closep(&enc.format->pb);
    if(r < 0)
        video_encode_fail("Cannot write the video file", r);
}

// Runs until an abort or the end marker. After a failure it goes on taking items, so the pixel
// buffers keep coming back and the marker from video_encode_finish still reaches the encoder.
static void video_encode_convert_worker() {
    while(true) {
        RawItem item;
        {
            std::unique_lock<std::mutex> hold(enc.lock);
            enc.changed.wait(hold, [] { return enc.stop || !enc.raw.empty(); });
            // Tested before the queue, so an abort drops whatever is still waiting.
            if(enc.stop)
                return;
            item = std::move(enc.raw.front());
            // The raw queue needs no limit of its own: each entry but the end marker holds a pixel
            // buffer, and those are limited.
            enc.raw.pop_front();
        }
        YuvItem out = {nullptr, std::move(item.sound)};
        if(item.buffer >= 0) {
            double start = video_encode_clock();
            // Frames go round: a fresh 1.4 MiB block per frame, taken on
            // this thread and given back on the other, only spreads the heap.
            AVFrame* frame = nullptr;
            {
                std::lock_guard<std::mutex> hold(enc.lock);
                if(!enc.yuv_free.empty()) {
                    frame = enc.yuv_free.back();
                    enc.yuv_free.pop_back();
                }
            }
            int r = 0;
            if(frame) {
                // The encoder may still refer to a recycled frame's data. In that case this gives
                // the frame a new buffer, and the picture being encoded is not overwritten.
                r = av_frame_make_writable(frame);
            } else {
                frame = av_frame_alloc();
                // Format and size must be set first, because av_frame_get_buffer works out the
                // planes from them.
                frame->format = AV_PIX_FMT_YUV420P;
                frame->width = enc.settings.width;
                frame->height = enc.settings.height;
                r = av_frame_get_buffer(frame, 0);
            }
            if(r >= 0) {
                // GL's rows come bottom first: start at the last, step back.
                int stride = enc.settings.width * 4;
                // For 16 x 16 pixels the stride is 64, so reading starts at byte 960 and steps
                // back by 64 to row 0.
                const uint8_t* top = enc.pixels[item.buffer].data() + (size_t)stride * (enc.settings.height - 1);
                const uint8_t* planes[1] = {top};
                int strides[1] = {-stride};
                sws_scale(enc.sws, planes, strides, 0, enc.settings.height, frame->data, frame->linesize);
            }
            {
                std::lock_guard<std::mutex> hold(enc.lock);
                // Returned on failure too, and before the wait for room below, so the game thread
                // can fill the next picture while this thread is held up.
                enc.free_buffers.push_back(item.buffer);
                enc.convert_seconds += video_encode_clock() - start;
            }
            enc.changed.notify_all();
            if(r < 0) {
                av_frame_free(&frame);
                // The frame is lost, but the failure is recorded, so the export ends as failed and
                // not with a gap.
                video_encode_fail("Out of memory for a video frame", r);
                continue;
            }
            out.frame = frame;
        }
        bool end = item.buffer < 0;
        {
            std::unique_lock<std::mutex> hold(enc.lock);
            // This limit slows the whole chain: a slow encoder stops the converter here, the pixel
            // buffers run out, and video_encode_frame_buffer waits.
            enc.changed.wait(hold, [] { return enc.stop || enc.yuv.size() < VIDEO_ENCODE_QUEUE; });
            if(enc.stop) {
                // Not queued yet, so the frame is still ours to free; for the end marker it is
                // null, which the call accepts.
                av_frame_free(&out.frame);
                return;
            }
            enc.yuv.push_back(std::move(out));
        }
        enc.changed.notify_all();
        if(end)
            return;
    }
}

static void video_encode_encode_worker() {
    while(true) {
        YuvItem item;
        {
            std::unique_lock<std::mutex> hold(enc.lock);
            enc.changed.wait(hold, [] { return enc.stop || !enc.yuv.empty(); });
            if(enc.stop)
                return;
            item = std::move(enc.yuv.front());
            enc.yuv.pop_front();
        }
        // The converter may be waiting for the room just made.
        enc.changed.notify_all();
        double start = video_encode_clock();
        // Read once per item: after a failure frames are still taken and recycled but no longer
        // encoded, so the converter does not block on a full queue.
        bool failed = video_encode_failed();
        if(!item.frame) {
            if(!failed)
                video_encode_end_streams();
            std::lock_guard<std::mutex> hold(enc.lock);
            // Set even when the export failed, or video_encode_finish would wait forever.
            enc.finished = true;
            enc.encode_seconds += video_encode_clock() - start;
            enc.changed.notify_all();
            return;
        }
        if(!failed) {
            // Numbered in queue order, one step of 1 / fps for each frame sent.
            item.frame->pts = enc.video_pts++;
            int r = avcodec_send_frame(enc.video, item.frame);
            if(r < 0)
                video_encode_fail("Video encoding failed", r);
            else if(video_encode_drain(enc.video, enc.video_stream))
                video_encode_sound(item.sound);
        }
        std::lock_guard<std::mutex> hold(enc.lock);
        enc.yuv_free.push_back(item.frame);
        enc.encode_seconds += video_encode_clock() - start;
        enc.frames_written++;
    }
}

// Releases everything without the lock, so both workers must have ended or not have started. It
// also cleans up a half-finished open, where some of the pointers are still null.
static void video_encode_free() {
    if(enc.format) {
        // avformat_free_context does not close the file, so that comes first. After a successful
        // export pb is already null.
        if(enc.format->pb)
            avio_closep(&enc.format->pb);
        avformat_free_context(enc.format);
    }
    avcodec_free_context(&enc.video);
    avcodec_free_context(&enc.audio);
    sws_freeContext(enc.sws);
    swr_free(&enc.swr);
    if(enc.fifo)
        av_audio_fifo_free(enc.fifo);
    av_packet_free(&enc.packet);
    // These were freed by value, which leaves the old address behind; the tests above would take
    // it for a live object next time.
    enc.format = nullptr;
    enc.sws = nullptr;
    enc.fifo = nullptr;
    for(auto& p : enc.pixels) {
        p.clear();
        // clear keeps the capacity; this asks for the memory of the full-size pictures to be given
        // back.
        p.shrink_to_fit();
    }
    enc.raw.clear();
    for(YuvItem& y : enc.yuv)
        av_frame_free(&y.frame);
    enc.yuv.clear();
    for(AVFrame*& f : enc.yuv_free)
        av_frame_free(&f);
    enc.yuv_free.clear();
    enc.free_buffers.clear();
    enc.active = false;
}

static bool video_encode_open_video(char* reason, size_t reason_size) {
    const VideoEncodeSettings* s = &enc.settings;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if(!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if(!codec) {
        snprintf(reason, reason_size, "The FFmpeg libraries have no H.264 encoder");
        return false;
    }
    enc.video = avcodec_alloc_context3(codec);
    AVCodecContext* c = enc.video;
    c->width = s->width;
    c->height = s->height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame, which is why video_encode_encode_worker can use a plain counter as the
    // timestamp.
    c->time_base = AVRational{1, s->fps};
    c->framerate = AVRational{s->fps, 1};
    c->gop_size = s->fps * 2; // a key frame every 2 s, for seeking in players
    c->max_b_frames = 2;
    // The frames are converted with the HD matrix, and say so.
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when it does not know, and one thread is used then. With 16
    // cores the count is 4.
    c->thread_count = cores == 0 ? 1 : cores > VIDEO_ENCODE_THREADS_MAX ? VIDEO_ENCODE_THREADS_MAX : (int)cores;
    // MP4 keeps the codec's headers in the file header and not in the stream, and the encoder must
    // know this before it is opened.
    if(enc.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if(!strcmp(codec->name, "libx264")) {
        // Faster than real time on a software renderer's machine, and a
        // quality that keeps the thin lines of the HUD.
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", "20", 0);
        av_opt_set(c->priv_data, "profile", "high", 0);
        // A short lookahead: the preset's own holds a dozen more frames in
        // memory for a few per cent of the file's size.
        av_opt_set(c->priv_data, "x264-params", "rc-lookahead=4:sync-lookahead=0", 0);
    } else {
        // 1280 x 720 at 30 fps gives 3456000 bits per second. The cast comes first so that the
        // product does not overflow int.
        c->bit_rate = (int64_t)s->width * s->height * s->fps / 8;
    }
    int r = avcodec_open2(c, codec, nullptr);
    if(r < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(r, text, sizeof(text));
        snprintf(reason, reason_size, "Cannot start the %s encoder: %s", codec->name, text);
        return false;
    }
    enc.video_stream = avformat_new_stream(enc.format, nullptr);
    enc.video_stream->time_base = c->time_base;
    enc.video_stream->avg_frame_rate = c->framerate;
    enc.video_stream->r_frame_rate = c->framerate;
    // Must follow avcodec_open2, which fills in the codec headers that are copied here.
    avcodec_parameters_from_context(enc.video_stream->codecpar, c);

    // The size stays the same and only the pixel format changes. The source is BGRA, so that is
    // the byte order the game thread has to deliver.
    enc.sws = sws_getContext(s->width, s->height, AV_PIX_FMT_BGRA, s->width, s->height, AV_PIX_FMT_YUV420P,
                             SWS_BILINEAR, nullptr, nullptr, nullptr);
    if(!enc.sws) {
        snprintf(reason, reason_size, "Cannot convert the colours of %i x %i", s->width, s->height);
        return false;
    }
    const int* matrix = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range input (1) becomes limited-range output (0), in line with color_range above.
    // Brightness 0 and 1 << 16, which is 1.0 in fixed point, for contrast and saturation leave the
    // picture unaltered.
    sws_setColorspaceDetails(enc.sws, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    return true;
}

static bool video_encode_open_audio(char* reason, size_t reason_size) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if(!codec) {
        snprintf(reason, reason_size, "The FFmpeg libraries have no AAC encoder");
        return false;
    }
    enc.audio = avcodec_alloc_context3(codec);
    AVCodecContext* c = enc.audio;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = VIDEO_ENCODE_AUDIO_RATE;
    // One tick per sample, the unit of audio_pts.
    c->time_base = AVRational{1, VIDEO_ENCODE_AUDIO_RATE};
    c->bit_rate = 160000;
    av_channel_layout_default(&c->ch_layout, VIDEO_ENCODE_AUDIO_CHANNELS);
    if(enc.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(c, codec, nullptr);
    if(r < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(r, text, sizeof(text));
        snprintf(reason, reason_size, "Cannot start the AAC encoder: %s", text);
        return false;
    }
    enc.audio_stream = avformat_new_stream(enc.format, nullptr);
    enc.audio_stream->time_base = c->time_base;
    avcodec_parameters_from_context(enc.audio_stream->codecpar, c);
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, VIDEO_ENCODE_AUDIO_CHANNELS);
    // Output side first, then input: interleaved 16-bit sound in, the encoder's planar float out,
    // at the same rate.
    r = swr_alloc_set_opts2(&enc.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                            VIDEO_ENCODE_AUDIO_RATE, 0, nullptr);
    if(r < 0 || swr_init(enc.swr) < 0) {
        snprintf(reason, reason_size, "Cannot convert the sound");
        return false;
    }
    // Four codec frames to start with; the fifo grows when a write needs more. frame_size is known
    // only once the codec is open.
    enc.fifo = av_audio_fifo_alloc(c->sample_fmt, VIDEO_ENCODE_AUDIO_CHANNELS, c->frame_size * 4);
    return true;
}

bool video_encode_open(const char* path, const VideoEncodeSettings* settings, char* reason, size_t reason_size) {
    // An export still running is given up and its file deleted.
    if(enc.active)
        video_encode_abort();
    // YUV 4:2:0 stores colour at half the width and height, so both must be even.
    if(settings->width < 16 || settings->height < 16 || settings->width % 2 || settings->height % 2 ||
       settings->fps < 1) {
        snprintf(reason, reason_size, "Cannot encode %i x %i at %i fps", settings->width, settings->height,
                 settings->fps);
        return false;
    }
    enc.settings = *settings;
    snprintf(enc.path, sizeof(enc.path), "%s", path);
    enc.video_pts = enc.audio_pts = 0;
    enc.stop = enc.failed = enc.finished = false;
    enc.reason[0] = 0;
    enc.convert_seconds = enc.encode_seconds = 0.0;
    enc.frames_written = 0;
    enc.filling = -1;
    // Set before anything is allocated; the failing paths below clear it again through
    // video_encode_free.
    enc.active = true;

    if(avformat_alloc_output_context2(&enc.format, nullptr, "mp4", path) < 0 || !enc.format) {
        snprintf(reason, reason_size, "The FFmpeg libraries cannot write MP4");
        video_encode_free();
        return false;
    }
    if(!video_encode_open_video(reason, reason_size) || (settings->audio && !video_encode_open_audio(reason, reason_size))) {
        video_encode_free();
        return false;
    }
    enc.packet = av_packet_alloc();
    // AVIO_FLAG_WRITE would truncate a file that came since the name was
    // chosen; the callers hand over names that do not exist.
    int r = avio_open(&enc.format->pb, path, AVIO_FLAG_WRITE);
    if(r < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(r, text, sizeof(text));
        snprintf(reason, reason_size, "Cannot write %s: %s", path, text);
        video_encode_free();
        return false;
    }
    AVDictionary* options = nullptr;
    // The index at the front, so that a site can play while it loads.
    av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(enc.format, &options);
    av_dict_free(&options);
    if(r < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(r, text, sizeof(text));
        snprintf(reason, reason_size, "Cannot write %s: %s", path, text);
        video_encode_free();
        // The file has been created by now, so a failure from here on has to remove it.
        unlink(path);
        return false;
    }
    // No lock is needed, as the workers do not exist yet.
    for(int i = 0; i < VIDEO_ENCODE_BUFFERS; i++) {
        enc.pixels[i].assign((size_t)settings->width * settings->height * 4, 0);
        enc.free_buffers.push_back(i);
    }
    // Started last, so every failure above can clean up without having to stop a thread.
    enc.converter = std::thread(video_encode_convert_worker);
    enc.encoder = std::thread(video_encode_encode_worker);
    log_info("Exporting video %s: %i x %i at %i fps, %s%s", path, settings->width, settings->height, settings->fps,
             enc.video->codec->name, settings->audio ? " and AAC" : "");
    return true;
}

// Gives the game thread the buffer for its next picture: width * height * 4 bytes, bottom row
// first. Blocks while all buffers are in use. Returns null without an export, or when it failed
// and no buffer is free; if one is free after a failure it is still handed out, and
// video_encode_push reports the reason.
uint8_t* video_encode_frame_buffer() {
    if(!enc.active)
        return nullptr;
    // Asking again before the push returns the same buffer, so no second one is taken from the
    // list.
    if(enc.filling >= 0)
        return enc.pixels[enc.filling].data();
    std::unique_lock<std::mutex> hold(enc.lock);
    enc.changed.wait(hold, [] { return enc.stop || enc.failed || !enc.free_buffers.empty(); });
    if(enc.free_buffers.empty())
        return nullptr;
    enc.filling = enc.free_buffers.back();
    enc.free_buffers.pop_back();
    return enc.pixels[enc.filling].data();
}

// Queues the filled buffer with its sound and returns without waiting for the conversion. The
// sound is copied, so the caller may reuse its array; samples counts per channel, and null or 0
// means no sound for this frame.
bool video_encode_push(const int16_t* sound, int samples, char* reason, size_t reason_size) {
    if(!enc.active) {
        snprintf(reason, reason_size, "No video is being exported");
        return false;
    }
    std::unique_lock<std::mutex> hold(enc.lock);
    if(enc.failed) {
        snprintf(reason, reason_size, "%s", enc.reason);
        return false;
    }
    if(enc.filling < 0) {
        snprintf(reason, reason_size, "No frame to queue");
        return false;
    }
    RawItem item;
    item.buffer = enc.filling;
    if(sound && samples > 0)
        item.sound.assign(sound, sound + (size_t)samples * VIDEO_ENCODE_AUDIO_CHANNELS);
    // The buffer now belongs to the queue, and the game thread must not write to it any more.
    enc.filling = -1;
    enc.raw.push_back(std::move(item));
    enc.changed.notify_all();
    return true;
}

static void video_encode_join() {
    // False for a thread that was not started or is already joined. Assigning to a thread object
    // that is still joinable would end the program.
    if(enc.converter.joinable())
        enc.converter.join();
    if(enc.encoder.joinable())
        enc.encoder.join();
}

bool video_encode_finish(char* reason, size_t reason_size, VideoEncodeTimes* times) {
    if(!enc.active) {
        snprintf(reason, reason_size, "No video is being exported");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(enc.lock);
        // The marker goes in behind the queued frames, so all of them pass through before the
        // streams are ended.
        enc.raw.push_back(RawItem{-1, {}});
    }
    enc.changed.notify_all();
    {
        std::unique_lock<std::mutex> hold(enc.lock);
        enc.changed.wait(hold, [] { return enc.finished || enc.stop; });
    }
    video_encode_join();
    // Needs no lock any more, as both workers have ended.
    bool ok = !enc.failed;
    if(!ok)
        snprintf(reason, reason_size, "%s", enc.reason);
    if(times) {
        times->convert = enc.convert_seconds;
        times->encode = enc.encode_seconds;
        times->frames = enc.frames_written;
    }
    video_encode_free();
    // Follows video_encode_free, which closes the file if it is still open. A failed export leaves
    // no partial file.
    if(!ok)
        unlink(enc.path);
    return ok;
}

void video_encode_abort() {
    if(!enc.active)
        return;
    {
        std::lock_guard<std::mutex> hold(enc.lock);
        // Set under the lock, so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        enc.stop = true;
    }
    enc.changed.notify_all();
    // A worker in the middle of a frame finishes that step before it sees stop, so freeing has to
    // wait for the join.
    video_encode_join();
    video_encode_free();
    unlink(enc.path);
}
