// hud_connecting.cpp -- the screen shown while a game server connection is made
#include "hud_connecting.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <cstdio>

#include "font.h"
#include "hud.h"
#include "hud_menu.h"
#include "log.h"
#include "network.h"
#include "settings.h"
#include "texture.h"
#include "window.h"

static struct {
    int origin;
    char address[256]; // as given, for the command line's log lines
    float started;     // window clock when the connect began
} connect_screen;

static void hud_connecting_done(bool connected) {
    bool command_line = connect_screen.origin == HUD_CONNECT_FROM_COMMAND_LINE;
    char host[NET_HOST_MAX + 1] = "";
    int port = 0;
    bool parsed = net_parse_address(connect_screen.address, host, &port);
    if(connected) {
        if(command_line)
            log_info("Connection to %s successful", connect_screen.address);
        if(parsed)
            hud_serverlist_remember(host, port, true);
        hud_change(&hud_ingame);
        return;
    }
    // The browser keeps the reason until the player acts: the attempt's own
    // alert (no response, the server's refusal, a name not found) when it
    // gave one, else what is known. A connect from the command line or a
    // link ends there too, not in a window that vanishes.
    char text[400];
    bool alert_of_this_connect = hud_alert.duration > 0.0f && hud_alert.start >= connect_screen.started;
    if(!parsed)
        snprintf(text, sizeof(text), "Not a server address: %.60s, write host:port", connect_screen.address);
    else
        snprintf(text, sizeof(text), "Could not join %s port %i: %s", host, port,
                 alert_of_this_connect ? hud_alert.text : "Connection failed");
    if(command_line)
        log_error("Error: Connection failed (use --help for instructions)");
    hud_change(&hud_serverlist);
    if(parsed)
        hud_serverlist_remember(host, port, false);
    hud_serverlist_notice(text);
}

void hud_connecting_start(const char* address, int origin) {
    connect_screen.origin = origin;
    connect_screen.started = window_now();
    snprintf(connect_screen.address, sizeof(connect_screen.address), "%s", address);
    if(!net_connect_begin(address, hud_connecting_done)) {
        hud_connecting_done(false);
        return;
    }
    // A dotted address whose both requests ENet refused at once has already
    // finished, and its outcome chose the screen.
    if(net_connect_pending())
        hud_change(&hud_connecting);
}

static void hud_connecting_init() {
    // Keys typed here must not land in the browser's address line.
    hud_text_mode = 0;
    window_set_cursor_mode(WINDOW_CURSOR_NORMAL);
}

static void hud_connecting_render(float scale_x, float scale_y) {
    float s = scale_y;
    float W = (float)settings.xres;
    hud_menu_draw(&hud_connecting, scale_x, scale_y);
    float x0 = hud_menu_origin(s);
    glColor3f(1.0f, 1.0f, 0.0f);
    font_render(x0, 535.0f * s, 36.0f * s, "Connecting");

    NetConnectStatus status;
    if(!net_connect_status(&status)) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    float now = window_now();
    float size = 48.0f * s;
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw_rotated(&texture_ui_wait, W / 2.0f, 380.0f * s, size, size, -5.0f * now);

    char line[96];
    snprintf(line, sizeof(line), "%s port %i", status.host, status.port);
    font_centered(W / 2.0f, 320.0f * s, 28.0f * s, line);
    if(status.resolving)
        snprintf(line, sizeof(line), "Looking up the address...");
    else
        snprintf(line, sizeof(line), "Trying protocol version %i (attempt %i)", status.version, status.attempt);
    font_centered(W / 2.0f, 270.0f * s, 20.0f * s, line);
    glColor3f(0.75f, 0.75f, 0.75f);
    snprintf(line, sizeof(line), "%.1f s", status.elapsed);
    font_centered(W / 2.0f, 240.0f * s, 20.0f * s, line);

    // What the previous version's attempt ended with ("No response", the
    // server's refusal) while the next one runs; an alert from before this
    // connect is not about it.
    bool alert_visible = hud_alert.duration > 0.0f && now - hud_alert.start < hud_alert.duration;
    if(alert_visible && hud_alert.start >= now - status.elapsed) {
        glColor3f(1.0f, 0.3f, 0.3f);
        font_centered(W / 2.0f, 190.0f * s, 20.0f * s, hud_alert.text);
    }

    glColor3f(0.6f, 0.6f, 0.6f);
    font_centered(W / 2.0f, 90.0f * s, 18.0f * s, "Press Escape to cancel");
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

static void hud_connecting_keyboard(int binding_id, int action, int mods, int key) {
    (void)binding_id;
    (void)mods;
    // On release, like the in-game keys, so the browser does not get the
    // rest of the same key stroke.
    if(key != GLFW_KEY_ESCAPE || action != GLFW_RELEASE)
        return;
    NetConnectStatus status;
    if(net_connect_status(&status))
        log_info("Connecting to %s cancelled", status.host);
    net_connect_cancel();
    hud_change(&hud_serverlist);
}

HudScreen hud_connecting = {hud_connecting_init, nullptr, hud_connecting_render, hud_connecting_keyboard,
                            nullptr, nullptr, nullptr, 0, 0};
