// hud_connecting.h -- the screen shown while a game server connection is made
#pragma once

// Where a connect was started decides where its outcome leads.
enum { HUD_CONNECT_FROM_BROWSER = 0, HUD_CONNECT_FROM_COMMAND_LINE = 1 };

// Connects to a server address behind the connecting screen. Success opens
// the in-game screen; a failure, from anywhere, goes back to the browser with
// its reason shown until the player acts. Escape cancels to the browser.
void hud_connecting_start(const char* address, int origin);
