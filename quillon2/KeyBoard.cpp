/*
 * Reads and changes the keyboard's lock keys and auto-repeat through the XKB and XTEST extensions.
 * The constructor binds property names to the static functions, which do the work and can be
 * called without an object. Each of them obtains its own display and gives up quietly when the
 * display or an extension is not there. Speed and delay are two halves of one server setting, so
 * each setter first reads both and hands the other half back unchanged.
 */
#include "quillon2/KeyBoard.h"

#include "quillon2/XDisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>

namespace quillon2 {

namespace {

const char *indicatorName(KeyBoard::Lock key)
{
    switch (key) {
    case KeyBoard::NumLock: return "Num Lock";
    case KeyBoard::CapsLock: return "Caps Lock";
    case KeyBoard::ScrollLock: return "Scroll Lock";
    }
    return "";
}

KeySym keySym(KeyBoard::Lock key)
{
    switch (key) {
    case KeyBoard::NumLock: return XK_Num_Lock;
    case KeyBoard::CapsLock: return XK_Caps_Lock;
    case KeyBoard::ScrollLock: return XK_Scroll_Lock;
    }
    return NoSymbol;
}

bool xkb(Display *d)
{
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    // The version numbers go in as those this code was built with and come back as the server's.
    // The call also prepares the connection for XKB, so it comes before the other Xkb requests.
    return XkbQueryExtension(d, &opcode, &event, &error, &major, &minor);
}

bool repeatRate(Display *d, unsigned *delayMs, unsigned *intervalMs)
{
    // The test for a positive interval protects the division by it in speed().
    return xkb(d) && XkbGetAutoRepeatRate(d, XkbUseCoreKbd, delayMs, intervalMs) && *intervalMs > 0;
}

} // namespace

KeyBoard::KeyBoard() : ServerObject(ClassKind::KeyBoard)
{
    // The key is captured by value because the accessors run long after this constructor has
    // returned.
    auto lock = [this](const QString &name, Lock key) {
        property(
            name, [key](Args &) { return Variant::boolean(lockState(key)); },
            [key](Args &a) {
                setLockState(key, a[0].toBool());
                return Variant();
            });
    };
    lock("NumLock", NumLock);
    lock("CapsLock", CapsLock);
    lock("ScrollLock", ScrollLock);
    property(
        "Speed", [](Args &) { return Variant(speed()); },
        [](Args &a) {
            setSpeed(a[0].toLong());
            return Variant();
        });
    property(
        "Delay", [](Args &) { return Variant(delay()); },
        [](Args &a) {
            setDelay(a[0].toLong());
            return Variant();
        });
}

bool KeyBoard::lockState(Lock key)
{
    XDisplay d;
    if (!d || !xkb(d.get()))
        return false;
    // The locked modifier the key toggles, where it has one; else its keyboard light.
    if (const unsigned mask = XkbKeysymToModifiers(d.get(), keySym(key))) {
        // If the state cannot be read, control falls through to the keyboard light below.
        XkbStateRec state;
        if (XkbGetState(d.get(), XkbUseCoreKbd, &state) == Success)
            return (state.locked_mods & mask) != 0;
    }
    Bool on = False;
    const Atom name = XInternAtom(d.get(), indicatorName(key), False);
    if (!XkbGetNamedIndicator(d.get(), name, nullptr, &on, nullptr, nullptr))
        return false;
    return on;
}

bool KeyBoard::setLockState(Lock key, bool on)
{
    // A key press toggles the lock, so sending one when the state is already right would reverse
    // it.
    if (lockState(key) == on)
        return true;
    XDisplay d;
    int event, error, major, minor;
    if (!d || !XTestQueryExtension(d.get(), &event, &error, &major, &minor))
        return false;
    // Code 0 means that no key of the current layout produces this symbol, so there is nothing to
    // press.
    const KeyCode code = XKeysymToKeycode(d.get(), keySym(key));
    if (!code)
        return false;
    // The release must follow the press, or the server would treat the key as held down.
    XTestFakeKeyEvent(d.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(d.get(), code, False, CurrentTime);
    XSync(d.get(), False);
    return true;
}

int32_t KeyBoard::speed()
{
    XDisplay d;
    unsigned delayMs = 0, intervalMs = 0;
    if (!d || !repeatRate(d.get(), &delayMs, &intervalMs))
        return 0;
    const double perSecond = 1000.0 / intervalMs;
    // Maps 2.5 to 30 repeats a second linearly onto 0 to 31. An interval of 40 ms is 25 a second,
    // and 22.5 * 31 / 27.5 = 25.4 gives 25. An interval of 10 ms would give 110 and is clamped to
    // 31.
    return std::clamp(static_cast<int32_t>(std::lround((perSecond - 2.5) * 31 / 27.5)), 0, 31);
}

void KeyBoard::setSpeed(int32_t speed)
{
    XDisplay d;
    unsigned delayMs = 0, intervalMs = 0;
    if (!d || !repeatRate(d.get(), &delayMs, &intervalMs))
        return;
    // Clamping first keeps the rate between 2.5 and 30, so the interval lies between 400 and 33
    // ms. Speed 25 gives 24.7 a second, thus 41 ms, which speed() reads back as 25.
    const double perSecond = 2.5 + std::clamp(speed, 0, 31) * 27.5 / 31;
    XkbSetAutoRepeatRate(d.get(), XkbUseCoreKbd, delayMs, static_cast<unsigned>(std::lround(1000.0 / perSecond)));
    XSync(d.get(), False);
}

int32_t KeyBoard::delay()
{
    XDisplay d;
    unsigned delayMs = 0, intervalMs = 0;
    if (!d || !repeatRate(d.get(), &delayMs, &intervalMs))
        return 0;
    // Rounds to the nearest step of 250 ms: 660 ms is 2.64 steps, rounded to 3, so the result is
    // 2. Writing that 2 back sets 750 ms, not 660.
    return std::clamp(static_cast<int32_t>(std::lround(delayMs / 250.0)) - 1, 0, 3);
}

void KeyBoard::setDelay(int32_t delay)
{
    XDisplay d;
    unsigned delayMs = 0, intervalMs = 0;
    if (!d || !repeatRate(d.get(), &delayMs, &intervalMs))
        return;
    // The clamp comes before the addition, so even the largest argument cannot overflow: it
    // becomes 3 and gives 1000 ms.
    XkbSetAutoRepeatRate(d.get(), XkbUseCoreKbd, static_cast<unsigned>(250 * (std::clamp(delay, 0, 3) + 1)),
                         intervalMs);
    XSync(d.get(), False);
}

} // namespace quillon2
