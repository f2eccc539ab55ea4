// video_encode.h -- MP4 files of H.264 video and AAC sound through the FFmpeg libraries
//
// The game thread hands over each frame's pixels as read back from GL and
// the sound rendered for exactly that frame; one worker thread converts the
// colours and another encodes and writes, so drawing the next frame overlaps
// both. Errors of the workers (a full disk, say) are kept and reported by the
// next call on the game thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum { VIDEO_ENCODE_AUDIO_RATE = 48000, VIDEO_ENCODE_AUDIO_CHANNELS = 2 };
// Frames waiting between the game thread and each worker.
enum { VIDEO_ENCODE_QUEUE = 3 };

struct VideoEncodeSettings {
    int width, height; // pixels, both even
    int fps;           // frames per second, constant
    bool audio;        // with a sound stream
};

// Seconds the workers spent, for the benchmark.
struct VideoEncodeTimes {
    double convert; // RGBA to YUV 4:2:0
    double encode;  // the codecs and the file
    long frames;    // video frames written
};

// Name of the H.264 encoder the library offers ("libx264" when built in).
const char* video_encode_h264_name();

// Creates path (which must not exist) and starts the workers. False with
// reason filled when the file cannot be made or no encoder opens; nothing is
// left behind then.
bool video_encode_open(const char* path, const VideoEncodeSettings* settings, char* reason, size_t reason_size);
// A buffer of width * height * 4 bytes to read the next frame into (rows
// bottom first, B, G, R, A as GL_BGRA reads them); waits while the workers
// are a full queue behind.
uint8_t* video_encode_frame_buffer();
// Queues the frame last taken with video_encode_frame_buffer, with the sound
// of its duration (interleaved stereo 16-bit, samples frames). False once a
// worker has failed: reason says why.
bool video_encode_push(const int16_t* sound, int samples, char* reason, size_t reason_size);
// Encodes what is queued, ends the streams and closes the file. False with
// reason when anything failed; the file is removed then.
bool video_encode_finish(char* reason, size_t reason_size, VideoEncodeTimes* times = nullptr);
// Stops at once and removes the file.
void video_encode_abort();
bool video_encode_active();
