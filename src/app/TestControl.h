// SPDX-License-Identifier: GPL-3.0-or-later
// A local control socket for driving a running copy from the end-to-end
// tests and the benchmark. Off unless WISPEL_TEST_CONTROL names a socket
// path whose folder belongs to this user and is closed to everybody else.
//
// One JSON object per line in, one per line out ({"ok":true,...} or
// {"ok":false,"error":"..."}). Commands ("cmd"):
//   ping
//   set     target (a control's objectName: cbHost, mMsg), text: sets its text
//           (the recipient box then takes its level as when it loses the focus)
//   focus   target
//   key     target, key ("Return", "Tab", "Backspace", "Escape", "Space", a
//           letter), mods (list of "ctrl", "shift", "alt"), text: one key press;
//           {"at": CLOCK_MONOTONIC ns just before it}
//   type    target, text: one key press per character
//   get     target: {"text": its text}
//   history {"rows":[{"status":n,"peer":s,"text":s,"at":ns,"doneAt":ns}, ...]} filled rows
//           only; at: CLOCK_MONOTONIC ns when the row was filled, doneAt:
//           when a sent row got its mark (delivered or failed), else 0
//   count   {"incoming": n} the incoming rows, without their texts
//   boxes   {"boxes":[{"title":s,"text":s}, ...]} the visible message boxes
//   closebox  closes the top visible message box
//   heartbeat  start: a 1 ms timer on the GUI thread starts measuring gaps
//   heartbeat  stop: {"maxGapMs":n,"gapsOver16":n,"beats":n}
//   tree    {"nodes":[{"level":n,"text":s}, ...], "scanning":b, "unavailable":b}
//           the network tree in depth-first order; scanning while a browse
//           worker exists; unavailable while the no-network notice shows
//   scan    starts a scan pass as the scan button does
//   screenshot  path: the main window drawn into a PNG file
//   notices {"lines":[s, ...]} what the window says it cannot receive
//   window  action ("minimize", optional): {"visible":b,"minimized":b,"active":b,
//           "row":n} the main window's state and its history's current row
//   quit    the program ends as by "Выход"
#pragma once

class QObject;

// Starts listening when the variable is set; prints why not otherwise.
// Returns whether the channel is open.
bool startTestControl(QObject* parent);
