#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// What the sound layer needs of the sound system; tests put a fake in its place.
namespace platform {

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Starts playing soundId once under the tag id; 0 when started, else the
    // system's error code. A started sound reports its end through SoundFinished.
    virtual int Play(quint32 id, const QString &soundId) = 0;
    virtual void Cancel(quint32 id) = 0;
};

// Reports from any thread that the sound tagged id ended (error 0: played
// through). Handled later on the main thread.
void SoundFinished(quint32 id, int error);

// Replaces the sound system; nullptr returns to the real one. Stops what plays.
void SetSoundBackend(std::unique_ptr<SoundBackend> backend);

std::unique_ptr<SoundBackend> CreateCanberraBackend();

} // namespace platform
