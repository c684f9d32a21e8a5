// KeyBoard: the lock keys and the repeat settings, through the X display. No state.
//
// A lock key is on when the modifier it locks is locked (its keyboard light for a key that
// locks none); setting it to the other state sends a
// press and a release of that key (XTEST), setting it to its state sends nothing. Speed is on
// the scale 0 (about 2.5 repeats a second) to 31 (about 30), Delay 0 (250 ms) to 3 (1 s);
// both are the X server's, for the session only.
#pragma once

#include "quillon2/ServerObject.h"

namespace quillon2 {

class KeyBoard final : public ServerObject {
public:
    KeyBoard();

    enum Lock { NumLock, CapsLock, ScrollLock };
    static bool lockState(Lock key);
    // False when there is no display or the key cannot be sent.
    static bool setLockState(Lock key, bool on);
    static int32_t speed();
    static void setSpeed(int32_t speed);
    static int32_t delay();
    static void setDelay(int32_t delay);
};

} // namespace quillon2
