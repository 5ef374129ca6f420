#pragma once
// Keeping the computer from going to sleep while a printer works.
#include <QObject>
#include <memory>

class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    // Holds the system awake for a while; call again before the while is over to keep holding it.
    virtual void keepSystemAwake() = 0;
};

// The session's freedesktop ScreenSaver inhibit, released 10 s after the last call; does nothing where the
// session bus or the service is missing.
std::unique_ptr<KeepAwake> makeKeepAwake();
