/*
 * Plays freedesktop theme sounds through libcanberra behind the SoundBackend interface. One
 * context is created lazily by the first Play and kept until the backend is destroyed. Each Play
 * builds a fresh property list for one event and tags the sound with the caller's id, and
 * libcanberra reports the sound's end on its own thread through Finished, which passes it to
 * SoundFinished. Cancel stops a sound by that same id and does nothing while no context exists.
 */
#include "platform/sound/soundbackend.h"

#include <QCoreApplication>
#include <QDebug>

#include <canberra.h>

namespace platform {

namespace {

class CanberraBackend : public SoundBackend {
public:
    ~CanberraBackend() override
    {
        if (m_context)
            ca_context_destroy(m_context);
    }

    int Play(quint32 id, const QString &soundId) override
    {
        if (!m_context) {
            const int error = ca_context_create(&m_context);
            if (error != CA_SUCCESS) {
                qDebug() << "no sound context:" << ca_strerror(error);
                // Resetting the pointer makes the next Play try to create the context again
                // instead of using a failed one.
                m_context = nullptr;
                return error;
            }
            const QByteArray name = QCoreApplication::applicationName().toUtf8();
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, name.constData(), nullptr);
        }
        ca_proplist *properties = nullptr;
        int error = ca_proplist_create(&properties);
        if (error != CA_SUCCESS)
            return error;
        ca_proplist_sets(properties, CA_PROP_EVENT_ID, soundId.toUtf8().constData());
        ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
        // A looping sound is fetched again on every round; keep it cached.
        ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
        error = ca_context_play_full(m_context, id, properties, &CanberraBackend::Finished, nullptr);
        // The property list is this code's to free whether or not playing started.
        ca_proplist_destroy(properties);
        if (error != CA_SUCCESS)
            qDebug() << "sound" << soundId << "not played:" << ca_strerror(error);
        // CA_SUCCESS is 0, which matches the SoundBackend contract of 0 for a started sound.
        return error;
    }

    void Cancel(quint32 id) override
    {
        if (m_context)
            ca_context_cancel(m_context, id);
    }

private:
    // Runs on a thread of the sound system.
    static void Finished(ca_context *, uint32_t id, int error, void *)
    {
        SoundFinished(id, error);
    }

    ca_context *m_context = nullptr;
};

} // namespace

std::unique_ptr<SoundBackend> CreateCanberraBackend()
{
    return std::make_unique<CanberraBackend>();
}

} // namespace platform
