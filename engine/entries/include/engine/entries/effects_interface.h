#pragma once
// The per-clip "effects" of a visual entry with a media source, reached
// without knowing the entry's class: the intermediate codec's importer user
// data, and the optical-flow retiming settings (Kronos). The video entry and
// the still image set implement it through TRMediaPlayerPlayListEntryVisualEffects.
//
// Status codes: 0 done; 1 the entry is not valid; 2 a missing argument or
// output, or a kind mismatch; 4 no user data; 5 the user data cannot be copied.
#include <cstdint>
#include <memory>

#include "engine/entries/importer_user_data.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayListEntryVisualEffectsInterface {
public:
    virtual ~TRMediaPlayerPlayListEntryVisualEffectsInterface() = default;

    // Keeps a private copy (none drops the user data); the caller keeps its object.
    virtual TRStatus setImporterUserData(const TRMediaPlayerImporterUserData* userData) = 0;
    // A copy into the target and/or the kind code. The frame-description builder
    // calls this CopyImporterUserData; the effects interface's own name holds.
    virtual TRStatus getImporterUserData(TRMediaPlayerImporterUserData* target, uint32_t* kindCode) = 0;
    // The entry's own object, for use between lockImporterUserData and
    // unlockImporterUserData on one thread; the caller must not delete it.
    virtual TRStatus lockImporterUserData() = 0;
    virtual TRMediaPlayerImporterUserData* peekImporterUserData() = 0;
    virtual TRStatus unlockImporterUserData() = 0;
    virtual bool isUninitialised() const = 0;
    virtual bool isImporterUserDataTrivial() = 0;
    virtual TRStatus setEngageKronos(bool flag) = 0;
    virtual bool getEngageKronos() const = 0;
    virtual TRStatus setKronosScale(double value) = 0;
    virtual TRStatus getKronosScale(double* value) const = 0;
    virtual TRStatus setKronosStrength(double value) = 0;
    virtual TRStatus getKronosStrength(double* value) const = 0;
    virtual TRStatus setKronosShutterTime(double value) = 0;
    virtual TRStatus getKronosShutterTime(double* value) const = 0;
    virtual TRStatus setKronosShutterSamples(double value) = 0;
    virtual TRStatus getKronosShutterSamples(double* value) const = 0;
    virtual TRStatus setKronosAutoShutterTime(bool flag) = 0;
    virtual TRStatus getKronosAutoShutterTime(bool* flag) const = 0;
};

// The retiming settings as one value (a new entry's defaults).
struct TRKronosSettings {
    bool engage = true;
    double scale = 0.2;
    double strength = 1.0;
    double shutterTime = 0.0;
    double shutterSamples = 1.0;
    int32_t autoShutterTime = 0;
};

// The interface over the state both implementing entries hold. The video
// entry and the still image set own this state and these operations; it
// lives here so that one body serves both. The entry says whether it is
// valid and marks its picture stale when the user data changes. The
// user-data lock guards the user data and its trivial flag; the retiming
// settings are plain values without a lock.
class TRMediaPlayerPlayListEntryVisualEffects : public TRMediaPlayerPlayListEntryVisualEffectsInterface {
public:
    TRStatus setImporterUserData(const TRMediaPlayerImporterUserData* userData) override;
    TRStatus getImporterUserData(TRMediaPlayerImporterUserData* target, uint32_t* kindCode) override;
    TRStatus lockImporterUserData() override;
    TRMediaPlayerImporterUserData* peekImporterUserData() override { return m_userData.get(); }
    TRStatus unlockImporterUserData() override;
    bool isUninitialised() const override { return !effectsOwnerValid(); }
    bool isImporterUserDataTrivial() override;
    TRStatus setEngageKronos(bool flag) override;
    bool getEngageKronos() const override { return effectsOwnerValid() && m_kronos.engage; }
    TRStatus setKronosScale(double value) override { return setKronosValue(&m_kronos.scale, value); }
    TRStatus getKronosScale(double* value) const override { return getKronosValue(m_kronos.scale, value); }
    TRStatus setKronosStrength(double value) override { return setKronosValue(&m_kronos.strength, value); }
    TRStatus getKronosStrength(double* value) const override { return getKronosValue(m_kronos.strength, value); }
    TRStatus setKronosShutterTime(double value) override { return setKronosValue(&m_kronos.shutterTime, value); }
    TRStatus getKronosShutterTime(double* value) const override {
        return getKronosValue(m_kronos.shutterTime, value);
    }
    TRStatus setKronosShutterSamples(double value) override {
        return setKronosValue(&m_kronos.shutterSamples, value);
    }
    TRStatus getKronosShutterSamples(double* value) const override {
        return getKronosValue(m_kronos.shutterSamples, value);
    }
    TRStatus setKronosAutoShutterTime(bool flag) override;
    TRStatus getKronosAutoShutterTime(bool* flag) const override;

protected:
    TRMediaPlayerPlayListEntryVisualEffects() = default;
    ~TRMediaPlayerPlayListEntryVisualEffects() override;
    TRMediaPlayerPlayListEntryVisualEffects(const TRMediaPlayerPlayListEntryVisualEffects&) = delete;
    TRMediaPlayerPlayListEntryVisualEffects& operator=(const TRMediaPlayerPlayListEntryVisualEffects&) = delete;

    virtual bool effectsOwnerValid() const = 0;
    virtual void effectsUserDataChanged() = 0;

    // A copy constructor's part: the other's settings, trivial flag and a
    // copy of its user data (taken under the other's lock).
    void copyEffectsFrom(const TRMediaPlayerPlayListEntryVisualEffects& other);
    // An assignment's part: drops the user data under this lock, copies the
    // settings, then stores a copy of the other's user data holding both
    // locks, this one first.
    void assignEffectsFrom(const TRMediaPlayerPlayListEntryVisualEffects& other);
    // A copy of the other's user data (none without) and its trivial flag
    // (true without), taken under the other's lock alone.
    static std::unique_ptr<TRMediaPlayerImporterUserData> copyUserDataOf(
        const TRMediaPlayerPlayListEntryVisualEffects& other, bool* trivial);
    // Replaces the user data under this lock.
    void replaceUserData(std::unique_ptr<TRMediaPlayerImporterUserData> userData);

    gcore::Mutex& userDataMutex() const { return userDataLock; }
    TRMediaPlayerImporterUserData* userData() const { return m_userData.get(); }
    bool& userDataTrivialFlag() { return m_userDataIsTrivial; }
    TRKronosSettings& kronos() { return m_kronos; }
    const TRKronosSettings& kronos() const { return m_kronos; }

private:
    TRStatus setKronosValue(double* member, double value);
    TRStatus getKronosValue(double member, double* out) const;

    mutable gcore::Mutex userDataLock;
    std::unique_ptr<TRMediaPlayerImporterUserData> m_userData;
    // Set only by reads and copies; a new entry's user data counts as not
    // trivial once set (setImporterUserData clears it).
    bool m_userDataIsTrivial = false;
    TRKronosSettings m_kronos;
};
