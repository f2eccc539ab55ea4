// hud_controls.h -- the controls screen: rebinding keys
#pragma once

// Index in window_bindings of the binding waiting for its new key, -1 for none.
extern int controls_selected;

// Index in window_bindings of the k-th binding that has a label, -1 past the last.
int hud_controls_labelled(int k);
