#pragma once

#include <QString>

// System sounds by alias, as the programs play them: one sound at a time per
// program, played asynchronously, optionally in a loop until purged. Sounds
// come from the freedesktop sound theme; "RingOut" is the ringing tone.
// A machine without a sound device plays nothing and reports nothing.
// Main thread only.
namespace platform {

// Starts the sound; a sound still playing stops first. An empty alias only
// stops. An alias the system does not know plays its default sound.
void PlaySoundAlias(const QString &alias, bool loop);

// Stops every sound the program plays. Harmless when none plays.
void PurgeSounds();

// Whether a sound plays (a loop counts until it is purged).
bool IsPlaying();

// The freedesktop sound id played for an alias.
QString SoundIdForAlias(const QString &alias);

} // namespace platform
