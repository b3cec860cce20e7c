#include "platform/sound/sound.h"
#include "platform/sound/soundbackend.h"
#include "tests/support/dialogrecorder.h"

#include <QTest>

#include <mutex>
#include <thread>

namespace {

// Records what the sound layer asks of the sound system; the test plays the
// system's part by reporting ends from a thread of its own.
struct Calls {
    std::mutex mutex;
    QList<QPair<quint32, QString>> plays;
    QList<quint32> cancels;
    int playResult = 0;
};

class FakeBackend : public platform::SoundBackend {
public:
    explicit FakeBackend(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    int Play(quint32 id, const QString &soundId) override
    {
        std::lock_guard lock(m_calls->mutex);
        m_calls->plays.append({id, soundId});
        return m_calls->playResult;
    }
    void Cancel(quint32 id) override
    {
        std::lock_guard lock(m_calls->mutex);
        m_calls->cancels.append(id);
    }

private:
    std::shared_ptr<Calls> m_calls;
};

void FinishFromOtherThread(quint32 id, int error)
{
    std::thread([id, error] { platform::SoundFinished(id, error); }).join();
}

// Reports reach the main thread through its event queue, in order: once a
// call queued after them has run, they have been handled.
bool AwaitReportsHandled()
{
    bool handled = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&handled] { handled = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&handled] { return handled; });
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT

private slots:
    void realSoundSystemStaysQuiet();
    void loopRepeatsUntilPurged();
    void endOfPlay_data();
    void endOfPlay();
    void newSoundReplacesOld();
    void refusedPlayIsQuiet();
    void aliases();

private:
    std::shared_ptr<Calls> InstallFake();
    std::shared_ptr<Calls> m_calls;
};

std::shared_ptr<Calls> TestSound::InstallFake()
{
    auto calls = std::make_shared<Calls>();
    platform::SetSoundBackend(std::make_unique<FakeBackend>(calls));
    return calls;
}

// Whatever the machine has (often no sound device at all): no box, no crash,
// and purge leaves nothing playing.
void TestSound::realSoundSystemStaysQuiet()
{
    testsupport::DialogRecorder boxes;
    platform::PurgeSounds();
    QVERIFY(!platform::IsPlaying());
    platform::PlaySoundAlias(QStringLiteral("RingOut"), true);
    platform::PurgeSounds();
    QVERIFY(!platform::IsPlaying());
    platform::PurgeSounds();
    // Reports the sound system gave so far are handled; one it gives later for
    // the purged sound is the case loopRepeatsUntilPurged covers with the fake.
    QVERIFY(AwaitReportsHandled());
    QVERIFY(!platform::IsPlaying());
    QVERIFY(boxes.boxes.isEmpty());
}

void TestSound::loopRepeatsUntilPurged()
{
    auto calls = InstallFake();
    platform::PlaySoundAlias(QStringLiteral("RingOut"), true);
    QVERIFY(platform::IsPlaying());
    QCOMPARE(calls->plays.size(), 1);
    QCOMPARE(calls->plays[0].second, QStringLiteral("phone-outgoing-calling"));

    // The end is reported on another thread and handled through the event loop.
    FinishFromOtherThread(calls->plays[0].first, 0);
    QCOMPARE(calls->plays.size(), 1);
    QTRY_COMPARE(calls->plays.size(), 2);
    FinishFromOtherThread(calls->plays[1].first, 0);
    QTRY_COMPARE(calls->plays.size(), 3);
    QCOMPARE(calls->plays[2].second, QStringLiteral("phone-outgoing-calling"));
    QVERIFY(platform::IsPlaying());

    const quint32 current = calls->plays[2].first;
    platform::PurgeSounds();
    QVERIFY(!platform::IsPlaying());
    QCOMPARE(calls->cancels, QList<quint32>{current});
    // The cancelled sound still reports its end; the loop must not restart.
    FinishFromOtherThread(current, -11);
    FinishFromOtherThread(current, 0);
    QVERIFY(AwaitReportsHandled());
    QCOMPARE(calls->plays.size(), 3);
    QVERIFY(!platform::IsPlaying());
}

void TestSound::endOfPlay_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("plays");
    QTest::addColumn<bool>("playing");

    QTest::newRow("once, played through") << false << 0 << 1 << false;
    QTest::newRow("loop, played through") << true << 0 << 2 << true;
    // A device lost during the loop must not spin on errors.
    QTest::newRow("loop, error") << true << -3 << 1 << false;
}

void TestSound::endOfPlay()
{
    QFETCH(bool, loop);
    QFETCH(int, error);
    QFETCH(int, plays);
    QFETCH(bool, playing);

    auto calls = InstallFake();
    platform::PlaySoundAlias(QStringLiteral("RingOut"), loop);
    FinishFromOtherThread(calls->plays[0].first, error);
    QVERIFY(AwaitReportsHandled());
    QCOMPARE(calls->plays.size(), plays);
    QCOMPARE(platform::IsPlaying(), playing);
    platform::PurgeSounds();
}

void TestSound::newSoundReplacesOld()
{
    auto calls = InstallFake();
    platform::PlaySoundAlias(QStringLiteral("RingOut"), true);
    const quint32 first = calls->plays[0].first;
    platform::PlaySoundAlias(QStringLiteral("SystemAsterisk"), true);
    QCOMPARE(calls->cancels, QList<quint32>{first});
    QCOMPARE(calls->plays.size(), 2);

    FinishFromOtherThread(first, 0); // the old loop's last round
    QVERIFY(AwaitReportsHandled());
    QCOMPARE(calls->plays.size(), 2);
    QVERIFY(platform::IsPlaying());

    // An empty alias stops, as playing no sound does.
    platform::PlaySoundAlias(QString(), false);
    QVERIFY(!platform::IsPlaying());
    QCOMPARE(calls->plays.size(), 2);
}

void TestSound::refusedPlayIsQuiet()
{
    testsupport::DialogRecorder boxes;
    auto calls = InstallFake();
    calls->playResult = -2;
    platform::PlaySoundAlias(QStringLiteral("RingOut"), true);
    QVERIFY(!platform::IsPlaying());
    platform::PurgeSounds();
    QVERIFY(calls->cancels.isEmpty());
    QVERIFY(boxes.boxes.isEmpty());
}

void TestSound::aliases()
{
    QCOMPARE(platform::SoundIdForAlias(QStringLiteral("RingOut")), QStringLiteral("phone-outgoing-calling"));
    QCOMPARE(platform::SoundIdForAlias(QStringLiteral("ringout")), QStringLiteral("phone-outgoing-calling"));
    QCOMPARE(platform::SoundIdForAlias(QStringLiteral("NoSuchAlias")), QStringLiteral("bell"));
}

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
