#include "platform/sound/sound.h"

#include "platform/sound/soundbackend.h"

#include <QCoreApplication>
#include <QDebug>

namespace platform {

namespace {

// Touched on the main thread only; the sound system's own threads reach it
// through SoundFinished, which queues.
struct SoundState {
    std::unique_ptr<SoundBackend> backend;
    bool backendIsReal = false;
    QString soundId;
    quint32 currentId = 0;
    quint32 lastId = 0;
    bool loop = false;
    bool playing = false;
};

SoundState &State()
{
    static SoundState state;
    return state;
}

SoundBackend *Backend()
{
    SoundState &state = State();
    if (!state.backend) {
        state.backend = CreateCanberraBackend();
        state.backendIsReal = true;
        // The sound system's threads must be gone before the application is.
        qAddPostRoutine([] {
            SoundState &s = State();
            if (s.backendIsReal) {
                s.playing = false;
                s.backend.reset();
            }
        });
    }
    return state.backend.get();
}

void StartCurrent()
{
    SoundState &state = State();
    state.currentId = ++state.lastId;
    const int error = Backend()->Play(state.currentId, state.soundId);
    if (error != 0) {
        state.playing = false;
        qDebug() << "sound" << state.soundId << "not played, error" << error;
    }
}

void OnFinished(quint32 id, int error)
{
    SoundState &state = State();
    // A purged or replaced sound also ends; that is no reason to go on.
    if (!state.playing || id != state.currentId)
        return;
    if (error == 0 && state.loop) {
        StartCurrent();
        return;
    }
    state.playing = false;
    if (error != 0)
        qDebug() << "sound" << state.soundId << "ended with error" << error;
}

} // namespace

QString SoundIdForAlias(const QString &alias)
{
    if (alias.compare(QLatin1String("RingOut"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("phone-outgoing-calling");
    // The theme's general alert stands in for the system's default sound.
    return QStringLiteral("bell");
}

void PlaySoundAlias(const QString &alias, bool loop)
{
    PurgeSounds();
    if (alias.isEmpty())
        return;
    SoundState &state = State();
    state.soundId = SoundIdForAlias(alias);
    state.loop = loop;
    state.playing = true;
    StartCurrent();
}

void PurgeSounds()
{
    SoundState &state = State();
    if (!state.playing)
        return;
    state.playing = false;
    Backend()->Cancel(state.currentId);
}

bool IsPlaying()
{
    return State().playing;
}

void SoundFinished(quint32 id, int error)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [id, error] { OnFinished(id, error); }, Qt::QueuedConnection);
}

void SetSoundBackend(std::unique_ptr<SoundBackend> backend)
{
    PurgeSounds();
    SoundState &state = State();
    state.backendIsReal = false;
    state.backend = std::move(backend);
}

} // namespace platform
