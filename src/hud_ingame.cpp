// hud_ingame.cpp -- the in-game screen: its input callbacks
#include <GL/glew.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "font.h"
#include "hud.h"
#include "log.h"
#include "main.h"
#include "map.h"
#include "map_physics.h"
#include "network.h"
#include "network_link.h"
#include "network_blocks.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

// Nonzero while the exit question is open. The pointer is freed when it opens and captured again
// when it is answered with no, and until then mouse moves do not turn the view.
int hud_exit_question;
// Set from a secondary press on a buildable cell until the release. hud_drag_start holds that cell
// in world coordinates, and they are converted to wire coordinates only when the line is counted.
int hud_drag_build;
int hud_drag_start[3];
// 0 for no menu, 1 for the team menu, 2 for the weapon menu. Before joining, a playing team leads
// from 1 to 2, and hud_chosen_team keeps the choice until the weapon is picked and the join is
// sent.
int hud_selection_menu;
int hud_chosen_team;

// In-game screen state; lives as long as the program.
static struct {
    double previous_x, previous_y; // last cursor position given to the look handler
} ingame;

// Score of a candidate against the typed word: 2 per equal character, 1 per
// letter equal but for case or per '*' typed, and 0 at the first other one.
static int chat_complete_score(const char* typed, const char* candidate) {
    // The walk ends with the shorter string, so a typed word longer than the candidate still
    // scores on the shared part. Against "/help", "/he" scores 6 and "/HE" scores 2 + 1 + 1 = 4,
    // while "/x" is rejected with 0 at its second character.
    int score = 0;
    for(int i = 0; typed[i] && candidate[i]; i++) {
        // Player names may hold bytes above 127. As plain char these can be negative, which
        // isalpha and tolower do not accept, hence the casts to unsigned char.
        char a = typed[i], b = candidate[i];
        if(a == b)
            score += 2;
        else if(a == '*' || (isalpha((unsigned char)a) && tolower((unsigned char)a) == tolower((unsigned char)b)))
            score += 1;
        else
            return 0;
    }
    return score;
}

// Builds the whole candidate list anew on each call, then scores every entry against the word. The
// result points into a static table that the next call overwrites, so a caller that keeps it must
// copy it. Returns nullptr when nothing matches.
const char* chat_complete(const char* word) {
    static const char* const commands[] = {
        "/help",  "/medkit", "/squad", "/votekick", "/login", "/airstrike",
        "/streak", "/ratio", "/intel", "/time",    "/admin", "/ping",
    };
    // Room for a name and a "#id" per player slot, two teams and the twelve commands. The loops
    // below do not check the bound, so a new command or another kind of candidate needs a larger
    // size here.
    static char candidates[PLAYERS_MAX * 2 + 2 + 12][32];
    int count = 0;
    // The order of filling settles ties: players by slot, then teams, then commands. Typing "#1"
    // scores 4 against both "#1" and "#12", and the lower slot wins because it was added first.
    for(int i = 0; i < PLAYERS_MAX; i++) {
        if(!players[i].connected)
            continue;
        snprintf(candidates[count++], sizeof(candidates[0]), "%.31s", players[i].name);
        snprintf(candidates[count++], sizeof(candidates[0]), "#%i", i);
    }
    for(const Team& t : teams)
        snprintf(candidates[count++], sizeof(candidates[0]), "%.31s", t.name);
    for(const char* c : commands)
        snprintf(candidates[count++], sizeof(candidates[0]), "%.31s", c);

    // The best score wins; among equal scores the first candidate is kept.
    int best = -1, best_score = 0;
    for(int i = 0; i < count; i++) {
        int score = chat_complete_score(word, candidates[i]);
        // Starting from 0 with a strict comparison leaves out candidates that scored nothing. An
        // empty word scores 0 everywhere, so best stays -1 and nothing is completed.
        if(score > best_score) {
            best_score = score;
            best = i;
        }
    }
    if(best < 0 || !candidates[best][0])
        return nullptr;
    return candidates[best];
}

// Picks the tool for one wheel notch without touching any state. Downward the ring is spade,
// block, gun, grenade, spade, and tools with a count of 0 are passed over: from the spade with no
// blocks, no rounds and 2 grenades it gives the grenade. Upward the ring is reversed, and at most
// one count is tested before the tool after it is taken.
int hud_wheel_tool(int held, double offset, int blocks, int grenades, int gun_rounds) {
    // An offset of 0 would count as downward, so the scroll handler turns it away before calling.
    bool up = offset > 0;
    switch(held) {
        case TOOL_SPADE:
            if(up)
                return grenades > 0 ? TOOL_GRENADE : TOOL_GUN;
            if(blocks > 0)
                return TOOL_BLOCK;
            if(gun_rounds > 0)
                return TOOL_GUN;
            return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK:
            if(up)
                return TOOL_SPADE;
            if(gun_rounds > 0)
                return TOOL_GUN;
            return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN:
            if(up)
                return blocks > 0 ? TOOL_BLOCK : TOOL_SPADE;
            return grenades > 0 ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GRENADE:
            if(up)
                return gun_rounds > 0 ? TOOL_GUN : TOOL_BLOCK;
            return TOOL_SPADE;
        default:
            return held;
    }
}

// The screen takes the pointer: turning starts from where the pointer is
// now. The window library does not report where it puts a freed pointer
// back, and the last move seen may be from another screen or an earlier
// game; turning from there would swing the view by the whole way.
static void hud_ingame_take_pointer() {
    window_set_cursor_mode(WINDOW_CURSOR_CAPTURED);
    window_cursor_position(&ingame.previous_x, &ingame.previous_y);
}

static void hud_ingame_init() {
    hud_text_mode = 0;
    hud_exit_question = 0;
    hud_ingame_take_pointer();
}

// Mode 1 writes to everyone and mode 2 to the team. Any nonzero mode sends all later keys to the
// chat editor instead of the game, until Enter or the quit key sets it back to 0.
static void hud_open_chat(int mode, const char* text) {
    hud_text_mode = mode;
    snprintf(hud_text_input, sizeof(hud_text_input), "%s", text);
}

// Typing a chat line: edits on release and repeat, never on press.
static void hud_ingame_keyboard_chat(int binding_id, int action, int mods) {
    // The actions are GLFW's: 0 release, 1 press, 2 repeat. A short tap of Backspace therefore
    // deletes once, on release, and holding it deletes once per repeat and once more at the end.
    if(action == 1)
        return;
    size_t length = strlen(hud_text_input);
    if(binding_id == BINDING_VIEW_SCORE && action == 0 && length > 0) {
        // Only the word after the last space is completed: in "hello /he" that is "/he", and
        // "hello " stays. A line ending in a space gives an empty word, which matches nothing.
        char* word = strrchr(hud_text_input, ' ');
        word = word ? word + 1 : hud_text_input;
        const char* candidate = chat_complete(word);
        // The test adds the candidate to the whole line without subtracting the word it replaces,
        // so it is stricter than the result needs: "/he" completed to "/help" is counted as 8
        // characters although 5 remain.
        if(candidate && strlen(candidate) + length < HUD_TEXT_MAX) {
            char completed[256];
            snprintf(completed, sizeof(completed), "%s", candidate); // candidate is reused
            snprintf(word, sizeof(hud_text_input) - (size_t)(word - hud_text_input), "%s", completed);
        }
    } else if(binding_id == BINDING_PASTE && mods != 0) {
        const char* clip = window_clipboard_text();
        // strncat appends at most this many characters and then a terminator, so the buffer has to
        // hold HUD_TEXT_MAX + 1 bytes. A longer clipboard text is cut off.
        size_t room = HUD_TEXT_MAX - length;
        strncat(hud_text_input, clip, room);
        hud_text_input[HUD_TEXT_MAX] = 0;
    } else if(binding_id == BINDING_ENTER || binding_id == BINDING_QUIT_GAME) {
        // Enter on an empty line only closes the editor, and the quit key drops whatever was
        // typed. The text must be sent before the mode is cleared, because the mode decides
        // between team and global chat.
        if(binding_id == BINDING_ENTER && length > 0)
            net_send_chat(hud_text_mode == 2 ? 1 : 0, hud_text_input);
        hud_text_mode = 0;
        main_input_drop_typed_keys();
    } else if(binding_id == BINDING_BACKSPACE && length > 0) {
        hud_text_input[length - 1] = 0;
    }
}

// Palette cell of a colour (red | green << 8 | blue << 16), or -1.
int hud_palette_cell(uint32_t colour) {
    // Cells are numbered row by row, while texture_block_color takes the column first: row 2,
    // column 3 is cell 19. Only an exact match counts, so a sampled, darkened colour often has no
    // cell.
    for(int r = 0; r < 8; r++)
        for(int c = 0; c < 8; c++)
            if(texture_block_color(c, r) == colour)
                return r * 8 + c;
    return -1;
}

// The brightness factor falls from 1 at damage 0 to 0.25 at damage 100. At damage 50 it is 0.5 *
// 0.75 + 0.25 = 0.625, so a channel of 200 becomes 125. Each channel is scaled by itself and its
// fraction is dropped.
uint32_t hud_damaged_colour(uint32_t colour, int damage) {
    // A worn block looks darker; the picked colour is the one seen.
    float f = (100 - damage) / 100.0f * 0.75f + 0.25f;
    uint32_t out = 0;
    for(int shift = 0; shift < 24; shift += 8)
        out |= (uint32_t)(((colour >> shift) & 0xFF) * f) << shift;
    return out;
}

// Unpacks a colour with red in the lowest byte. It changes only the local player's copy, so both
// callers follow it with net_send_block_color.
static void hud_set_block_color(Player* local, uint32_t colour) {
    local->block_color[0] = (uint8_t)(colour & 0xFF);
    local->block_color[1] = (uint8_t)((colour >> 8) & 0xFF);
    local->block_color[2] = (uint8_t)((colour >> 16) & 0xFF);
}

// The tool-switch click, heard at the listener and ended when the player leaves.
static void hud_switch_sound() {
    sound_on_player(SOUND_LOCAL, &sound_switch, local_player_id);
}

static void hud_select_tool(Player* local, int tool) {
    // The old tool has to be saved before held_item is overwritten, or the last-tool key would
    // have nothing to go back to.
    hud_last_tool = local->held_item;
    local->held_item = (uint8_t)tool;
    hud_switch_sound();
    float now = window_now();
    local->item_disabled_time = now;
    local->items_show_time = now;
    local->items_show = 1;
}

// Game keys: only releases count. The steps follow one another in order; a
// step may jump ahead, and "stop" ends the handling.
static void hud_ingame_keyboard(int binding_id, int action, int mods, int key) {
    (void)key;
    // This comes before the release filter below because the chat editor also needs key repeats.
    // While a line is being typed, no game key is acted on.
    if(hud_text_mode != 0) {
        hud_ingame_keyboard_chat(binding_id, action, mods);
        return;
    }
    if(action != 0)
        return;
    Player* local = &players[local_player_id];
    float now = window_now();
    // The steps run roughly from general to special: 2 to 5 last tool, volume, chat and the exit
    // answer, 6 block colour and reload, 8 tools, 9 an open menu, 10 opening a menu, 11 quitting,
    // 12 colour sampling. Step 7 only chooses between 8, 9 and 10.
    int step = 2;
    if(!net_connected) {
        step = 2;
        if(binding_id >= BINDING_CAMERA1 && binding_id <= BINDING_CAMERA4) {
            // Relies on the four camera bindings being consecutive and in the same order as the
            // camera modes. These keys switch the camera freely only while no server is connected.
            camera_mode = (uint8_t)(binding_id - BINDING_CAMERA1);
            if(camera_mode == CAMERA_ORBIT)
                camera_distance = 0.0f;
            step = 3;
        } else if(binding_id == BINDING_SNEAK) {
            log_debug("%f,%f,%f,%f,%f", camera_x, camera_y, camera_z, camera_rot_x, camera_rot_y);
            local->pos[0] = 256.0f;
            local->pos[1] = 63.0f;
            local->pos[2] = 256.0f;
            step = 3;
        } else if(binding_id == BINDING_CROUCH) {
            local->alive = !local->alive;
            step = 3;
        }
    }
    // Each step either returns or moves to a higher number, and step 12 returns, so the loop ends.
    // A new step must keep to this.
    while(true) {
        switch(step) {
        case 2:
            if(binding_id == BINDING_LAST_TOOL) {
                // Held and last tool change places, so pressing the key twice brings the first
                // tool back.
                int previous = local->held_item;
                local->held_item = (uint8_t)hud_last_tool;
                hud_last_tool = previous;
                local->item_disabled_time = now;
                local->items_show_time = now;
                local->items_show = 1;
                step = 5;
            } else if(binding_id == BINDING_VOLUME_UP || binding_id == BINDING_VOLUME_DOWN) {
                settings.volume += binding_id == BINDING_VOLUME_UP ? 1 : -1;
                // Volume is kept as whole steps from 0 to 10 and given to the sound code as a
                // fraction, so 7 becomes 0.7.
                settings.volume = settings.volume < 0 ? 0 : (settings.volume > 10 ? 10 : settings.volume);
                char line[32];
                sound_volume((float)settings.volume / 10.0f);
                snprintf(line, sizeof(line), "Volume: %i", settings.volume);
                chat_add(0, 0xFF, line);
                step = 4;
            } else {
                step = 3;
            }
            break;
        case 3:
            if(binding_id == BINDING_CHAT_COMMAND) {
                hud_open_chat(1, "/");
                step = 7;
            } else {
                step = 4;
            }
            break;
        case 4:
            if(binding_id == BINDING_CHAT_GLOBAL) {
                hud_open_chat(1, "");
                step = 6;
            } else {
                step = 5;
            }
            break;
        case 5:
            if(binding_id == BINDING_NO && hud_exit_question) {
                hud_exit_question = 0;
                hud_ingame_take_pointer();
                step = 6;
            } else if(binding_id == BINDING_YES) {
                // One key has two meanings: with the exit question open it confirms leaving,
                // otherwise it opens team chat. The question has to be tested first.
                if(hud_exit_question) {
                    // "EXIT GAME?" means it: viewing a map offline, Y ends
                    // the program; in a game it leaves to the browser.
                    if(net_connected || net_connect_pending()) {
                        hud_change(&hud_serverlist);
                    } else {
                        log_info("Quitting the map viewer");
                        window_request_close();
                    }
                    return;
                }
                hud_open_chat(2, "");
                step = 7;
            } else {
                step = 6;
            }
            break;
        case 6:
            if(binding_id >= BINDING_CUBE_COLOR_UP && binding_id <= BINDING_CUBE_COLOR_RIGHT &&
               camera_mode == CAMERA_FIRST_PERSON) {
                // Without a block in hand the colour keys change nothing here and are passed on to
                // the menu or tool step.
                if(local->held_item != TOOL_BLOCK) {
                    step = hud_selection_menu ? 9 : 8;
                    break;
                }
                uint32_t colour = local->block_color[0] | (local->block_color[1] << 8) |
                                  (local->block_color[2] << 16);
                int cell = hud_palette_cell(colour);
                // The starting cell for a colour that is not in the palette, such as one sampled
                // from fog. The first key press then selects column 3 of row 0 without moving, and
                // later presses move from there.
                int c = 3, r = 0;
                if(cell >= 0) {
                    c = cell % 8;
                    r = cell / 8;
                    if(binding_id == BINDING_CUBE_COLOR_LEFT)
                        c = (c + 7) % 8;
                    else if(binding_id == BINDING_CUBE_COLOR_RIGHT)
                        c = (c + 1) % 8;
                    else if(binding_id == BINDING_CUBE_COLOR_UP)
                        r = (r + 7) % 8;
                    else
                        r = (r + 1) % 8;
                }
                hud_set_block_color(local, texture_block_color(c, r));
                net_send_block_color();
            } else if(binding_id == BINDING_RELOAD) {
                if(camera_mode == CAMERA_FIRST_PERSON && local->held_item == TOOL_GUN) {
                    weapon_reload();
                    step = 7;
                    break;
                }
                if(!hud_selection_menu)
                    return;
                step = 9;
                break;
            }
            if(binding_id == BINDING_SNEAK &&
               (camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT))
                camera_follow = !camera_follow;
            step = 7;
            break;
        case 7:
            // An open menu comes before the tools because both use the same number keys. Tools can
            // be chosen by number only in first person.
            step = hud_selection_menu ? 9 : (camera_mode == CAMERA_FIRST_PERSON ? 8 : 10);
            break;
        case 8:
            if(binding_id >= BINDING_TOOL1 && binding_id <= BINDING_TOOL4) {
                int tool = binding_id - BINDING_TOOL1;
                // Choosing the tool already held must stop here, otherwise it would also be stored
                // as the last tool and the last-tool key would have no effect.
                if(local->held_item == tool)
                    return;
                hud_select_tool(local, tool);
                step = hud_selection_menu ? 9 : 10;
            } else {
                step = 10;
            }
            break;
        case 9:
            if(hud_selection_menu == 1 && binding_id >= BINDING_TOOL1 && binding_id <= BINDING_TOOL3) {
                int choice = binding_id - BINDING_TOOL1;
                // The first two keys give teams 0 and 1. The third gives choice 2, which is
                // replaced by the spectator value.
                uint8_t team = (uint8_t)(choice == 2 ? (int)TEAM_SPECTATOR : choice);
                // A joined player sends just the change. Before joining, a playing team still
                // needs a weapon, so the menu moves on, while a spectator needs none and joins at
                // once.
                if(net_joined) {
                    net_send_team_change(team);
                    hud_selection_menu = 0;
                } else if(team != TEAM_SPECTATOR) {
                    hud_chosen_team = team;
                    hud_selection_menu = 2;
                } else {
                    net_send_join(TEAM_SPECTATOR, 0);
                    hud_selection_menu = 0;
                }
                return;
            }
            if(hud_selection_menu == 2 && binding_id >= BINDING_TOOL1 && binding_id <= BINDING_TOOL3) {
                uint8_t weapon = (uint8_t)(binding_id - BINDING_TOOL1);
                if(!net_joined)
                    net_send_join((uint8_t)hud_chosen_team, weapon);
                else
                    net_send_weapon_change(weapon);
                hud_selection_menu = 0;
                return;
            }
            if((binding_id == BINDING_CHANGE_TEAM && hud_selection_menu == 1) ||
               (binding_id == BINDING_CHANGE_WEAPON && hud_selection_menu == 2) ||
               binding_id == BINDING_QUIT_GAME) {
                // A connected player who has not joined cannot close the menu, as he still has to
                // choose. The quit key goes on to step 11 and raises the exit question, and the
                // other keys leave the menu open.
                if(net_connected && !net_joined) {
                    step = 11;
                    break;
                }
                hud_selection_menu = 0;
                return;
            }
            step = 12;
            break;
        case 10:
            if(binding_id == BINDING_CHANGE_TEAM) {
                hud_selection_menu = 1;
                return;
            }
            if(binding_id == BINDING_CHANGE_WEAPON) {
                hud_selection_menu = 2;
                return;
            }
            step = 11;
            break;
        case 11:
            if(binding_id == BINDING_QUIT_GAME) {
                // Nothing to lose before a map came: Escape leaves at once.
                if(net_connected && !net_map_started() && !net_map_transfer) {
                    log_info("Leaving a server that sent no map");
                    hud_change(&hud_serverlist);
                    return;
                }
                hud_exit_question = !hud_exit_question;
                if(hud_exit_question)
                    window_set_cursor_mode(WINDOW_CURSOR_NORMAL);
                else
                    hud_ingame_take_pointer();
                return;
            }
            step = 12;
            break;
        case 12:
            if(binding_id == BINDING_CUBE_COLOR_SAMPLE && local->held_item == TOOL_BLOCK) {
                local->item_disabled_time = now;
                local->items_show_time = now;
                local->items_show = 1;
                CameraHit hit;
                camera_hit_fromplayer(&hit, local_player_id, 128.0f, local_player_id);
                uint32_t colour;
                if(hit.type == CAMERA_HIT_BLOCK) {
                    int bx = (int)lroundf(hit.x), by = (int)lroundf(hit.y), bz = (int)lroundf(hit.z);
                    // A hit block gives its colour as darkened by damage, not the stored one. A
                    // hit player gives his block colour, and a ray that meets neither gives the
                    // fog colour.
                    colour = hud_damaged_colour(map_get(bx, by, bz), map_damage_get(bx, by, bz));
                } else if(hit.type == CAMERA_HIT_PLAYER) {
                    const uint8_t* c = players[hit.player].block_color;
                    colour = c[0] | (c[1] << 8) | (c[2] << 16);
                } else {
                    colour = (uint32_t)(fog_color[0] * 255) | ((uint32_t)(fog_color[1] * 255) << 8) |
                             ((uint32_t)(fog_color[2] * 255) << 16);
                }
                hud_set_block_color(local, colour);
                net_send_block_color();
            }
            return;
        default:
            return;
        }
    }
}

static void hud_ingame_mouse_position(double x, double y) {
    float dx = (float)(x - ingame.previous_x);
    float dy = (float)(y - ingame.previous_y);
    // Stored before the exit question is checked, so that pointer moves made while it is open are
    // used up and do not turn the view later.
    ingame.previous_x = x;
    ingame.previous_y = y;
    if(hud_exit_question)
        return;
    Player* local = &players[local_player_id];
    // Aiming the gun halves the turn. With sensitivity 5, a move of 10 pixels turns by 10 * 5 / 5
    // * 0.002 = 0.02, or 0.01 while aiming.
    float k = 1.0f;
    if(camera_mode == CAMERA_FIRST_PERSON && local->held_item == TOOL_GUN &&
       (local->input_buttons & BUTTON_SECONDARY))
        k = 0.5f;
    if(settings.inverty)
        dy = -dy;
    camera_rot_x -= k * dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_rot_y += k * dy * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
}

// Steps the followed player by -1 or +1 until one may be watched.
static void hud_follow_step(int direction) {
    if(camera_mode == CAMERA_FREE_FLIGHT)
        camera_follow = 1;
    // The bound ends the search when no player may be watched. Adding PLAYERS_MAX keeps the
    // remainder from going negative, so stepping back from slot 0 reaches the last slot.
    for(int i = 0; i < 512; i++) {
        camera_follow_id = (camera_follow_id + direction + PLAYERS_MAX) % PLAYERS_MAX;
        if(player_can_spectate(&players[camera_follow_id], local_player_id))
            break;
    }
    camera_distance = 0.0f;
}

// The placement cell under the crosshair when it may take a block: above
// height 1 and within 5 blocks of the camera.
static const CameraBlock* hud_build_target() {
    const CameraBlock* target = camera_raycast_view(CAMERA_RAY_PLACE);
    if(!target || target->y <= 1)
        return nullptr;
    float dx = camera_x - target->x, dy = camera_y - target->y, dz = camera_z - target->z;
    // Compares squared distances, which saves a square root. The limit is exclusive: offsets of 3,
    // 4 and 0 add up to exactly 25 and are refused.
    return dx * dx + dy * dy + dz * dz < 25.0f ? target : nullptr;
}

static void hud_ingame_mouse_click(double x, double y, int button, int action, int modifier) {
    (void)x;
    (void)y;
    (void)modifier;
    bool press = action == WINDOW_PRESS;
    float now = window_now();
    Player* local = &players[local_player_id];
    bool first_person = camera_mode == CAMERA_FIRST_PERSON;
    bool watching = camera_mode == CAMERA_FREE_FLIGHT || camera_mode == CAMERA_ORBIT;
    if(button == 0) {
        hud_mouse_primary = press;
        if(first_person && local->held_item == TOOL_GRENADE && local_grenades > 0 &&
           now - local->item_use_time >= 0.5f && !press) {
            local_grenades--;
            // The fuse burns from the moment the button went down: held for 1.2 seconds, 1.8
            // remain after the throw. Held for 3 seconds or more, the grenade is sent with no fuse
            // and no velocity, at the player's own position.
            float fuse = 3.0f - (now - local->primary_down_time);
            float velocity[3] = {0.0f, 0.0f, 0.0f};
            if(fuse <= 0.0f) {
                fuse = 0.0f;
            } else {
                // The throw adds the player's own movement to the view direction, so a grenade
                // thrown while running forward flies faster.
                for(int i = 0; i < 3; i++)
                    velocity[i] = local->orientation[i] + local->velocity[i];
            }
            net_send_grenade(fuse, local->pos, velocity);
            local->item_use_time = now;
            return;
        }
        if(first_person && local->held_item == TOOL_GRENADE && local_grenades > 0 &&
           now - local->item_use_time >= 0.5f && press)
            sound_on_player(SOUND_LOCAL, &sound_pin, local_player_id);
        if(press) {
            // The release reads this time to work out the grenade's fuse, so it must be set on
            // every press.
            local->primary_down_time = now;
            if(first_person && local->held_item == TOOL_GUN)
                weapon_reload_cancel();
            if(first_person && local->held_item == TOOL_GUN && local_ammo == 0 &&
               now - local->item_use_time >= 0.5f) {
                sound_create(nullptr, SOUND_LOCAL, &sound_empty, 0.0f, 0.0f, 0.0f);
                alert_show("RELOAD", 0.4f, 0xFF);
            }
            if(watching)
                hud_follow_step(-1);
        }
    } else if(button == 2) {
        if(press) {
            if(local->held_item == TOOL_GUN) {
                // Aiming is a toggle: each press flips it and the release leaves it alone. While
                // items_show is set the flag is cleared again, so aiming cannot begin just after a
                // tool switch.
                local->input_buttons ^= BUTTON_SECONDARY;
                if(local->items_show)
                    local->input_buttons &= ~BUTTON_SECONDARY;
            }
            // Cleared on every press, so a press that finds no valid cell cannot leave an earlier
            // start behind for the next release.
            hud_drag_build = 0;
            if(local->held_item == TOOL_BLOCK && now - local->item_use_time >= 0.5f) {
                const CameraBlock* start = hud_build_target();
                if(start) {
                    hud_drag_build = 1;
                    hud_drag_start[0] = start->x;
                    hud_drag_start[1] = start->y;
                    hud_drag_start[2] = start->z;
                }
            }
        } else {
            const CameraBlock* end = hud_build_target();
            // While the link is interrupted the line would not be built.
            if(hud_drag_build && local->held_item == TOOL_BLOCK && end && !net_link_interrupted(now)) {
                // Lines are walked in wire coordinates: (x, z, 63 - y).
                int n = map_cube_line(hud_drag_start[0], hud_drag_start[2],
                                      map_wire_z_from_y(hud_drag_start[1]), end->x, end->z,
                                      map_wire_z_from_y(end->y), nullptr);
                // The null last argument above asks for the count alone. With 5 blocks left, a
                // line of 6 is not requested at all rather than cut short, yet the use time below
                // is still set and the half-second wait applies.
                if(n <= local_blocks)
                    net_block_run_request(hud_drag_start[0], hud_drag_start[1], hud_drag_start[2], end->x,
                                          end->y, end->z, -n);
                local->item_use_time = now;
            }
            hud_drag_build = 0;
        }
        hud_mouse_secondary = press;
        if(press) {
            local->secondary_down_time = now;
            if(watching)
                hud_follow_step(1);
        }
    } else if(button == 1) {
        // Jumps to the living, watchable player closest to the camera, leaving out the one already
        // followed. If there is none, the camera stays with him.
        if(camera_mode == CAMERA_ORBIT && press) {
            float best = 0.0f;
            int nearest = -1;
            for(int i = 0; i < PLAYERS_MAX; i++) {
                const Player* p = &players[i];
                if(i == camera_follow_id || !p->alive || !player_can_spectate(p, local_player_id))
                    continue;
                float dx = p->pos[0] - camera_x, dy = p->pos[1] - camera_y, dz = p->pos[2] - camera_z;
                float d = dx * dx + dy * dy + dz * dz;
                if(nearest < 0 || d < best) {
                    best = d;
                    nearest = i;
                }
            }
            if(nearest >= 0)
                camera_follow_id = nearest;
        }
    }
}

static void hud_ingame_scroll(double offset) {
    if(camera_mode != CAMERA_FIRST_PERSON || offset == 0.0)
        return;
    Player* local = &players[local_player_id];
    // Only the first notch of a run stores the last tool, since items_show stays set between quick
    // notches. Scrolling from the gun past the grenade to the spade keeps the gun as last tool.
    if(!local->items_show)
        hud_last_tool = local->held_item;
    // Reserve rounds count too, so a gun with an empty magazine can still be reached and reloaded.
    local->held_item = (uint8_t)hud_wheel_tool(local->held_item, offset, local_blocks, local_grenades,
                                               local_ammo + local_ammo_reserve);
    hud_switch_sound();
    float now = window_now();
    local->item_disabled_time = now;
    local->items_show_time = now;
    local->items_show = 1;
}

HudScreen hud_ingame = {hud_ingame_init, hud_ingame_render_3d, hud_ingame_render_2d, hud_ingame_keyboard,
                        hud_ingame_mouse_position, hud_ingame_mouse_click, hud_ingame_scroll, 1, 0};
