#include "engine/entries/effects_interface.h"

using Effects = TRMediaPlayerPlayListEntryVisualEffects;

Effects::~TRMediaPlayerPlayListEntryVisualEffects() {
    gcore::AutoLock hold(userDataLock);
    m_userData.reset();
}

TRStatus Effects::setImporterUserData(const TRMediaPlayerImporterUserData* userData) {
    if (!effectsOwnerValid()) return kTRNotValid;
    gcore::AutoLock hold(userDataLock);
    if (m_userData && userData && m_userData->isEqual(userData)) return kTROk;
    m_userData.reset();
    TRStatus result = kTROk;
    if (userData) {
        m_userData = TRMediaPlayerImporterUserDataTRHD::clone(userData);
        if (!m_userData) result = kTRFailed;
    }
    effectsUserDataChanged();
    m_userDataIsTrivial = false;
    return result;
}

TRStatus Effects::getImporterUserData(TRMediaPlayerImporterUserData* target, uint32_t* kindCode) {
    if (!effectsOwnerValid()) return kTRNotValid;
    if (!target && !kindCode) return kTRBadArgument;
    gcore::AutoLock hold(userDataLock);
    if (!m_userData) return kTRNotAllowed;
    if (kindCode) *kindCode = m_userData->getKindCode();
    if (!target) return kTROk;
    if (m_userData->getSize() != 0 && m_userData->getKindCode() != target->getKindCode()) return kTRBadArgument;
    return target->assignFrom(m_userData.get());
}

TRStatus Effects::lockImporterUserData() {
    if (!effectsOwnerValid()) return kTRNotValid;
    userDataLock.lock();
    return kTROk;
}

TRStatus Effects::unlockImporterUserData() {
    if (!effectsOwnerValid()) return kTRNotValid;
    userDataLock.unlock();
    return kTROk;
}

bool Effects::isImporterUserDataTrivial() {
    if (!effectsOwnerValid()) return false;
    gcore::AutoLock hold(userDataLock);
    return !m_userData || m_userDataIsTrivial;
}

TRStatus Effects::setEngageKronos(bool flag) {
    if (!effectsOwnerValid()) return kTRNotValid;
    m_kronos.engage = flag;
    return kTROk;
}

TRStatus Effects::setKronosAutoShutterTime(bool flag) {
    if (!effectsOwnerValid()) return kTRNotValid;
    m_kronos.autoShutterTime = flag ? 1 : 0;
    return kTROk;
}

TRStatus Effects::getKronosAutoShutterTime(bool* flag) const {
    if (!effectsOwnerValid()) return kTRNotValid;
    if (!flag) return kTRBadArgument;
    *flag = m_kronos.autoShutterTime != 0;
    return kTROk;
}

TRStatus Effects::setKronosValue(double* member, double value) {
    if (!effectsOwnerValid()) return kTRNotValid;
    *member = value;
    return kTROk;
}

TRStatus Effects::getKronosValue(double member, double* out) const {
    if (!effectsOwnerValid()) return kTRNotValid;
    if (!out) return kTRBadArgument;
    *out = member;
    return kTROk;
}

std::unique_ptr<TRMediaPlayerImporterUserData> Effects::copyUserDataOf(const Effects& other, bool* trivial) {
    gcore::AutoLock hold(other.userDataLock);
    *trivial = !other.m_userData || other.m_userDataIsTrivial;
    return TRMediaPlayerImporterUserDataTRHD::clone(other.m_userData.get());
}

void Effects::replaceUserData(std::unique_ptr<TRMediaPlayerImporterUserData> userData) {
    gcore::AutoLock hold(userDataLock);
    m_userData = std::move(userData);
}

void Effects::copyEffectsFrom(const Effects& other) {
    m_kronos = other.m_kronos;
    gcore::AutoLock hold(other.userDataLock);
    m_userDataIsTrivial = other.m_userDataIsTrivial;
    m_userData = TRMediaPlayerImporterUserDataTRHD::clone(other.m_userData.get());
}

void Effects::assignEffectsFrom(const Effects& other) {
    if (&other == this) return;
    replaceUserData(nullptr);
    m_kronos = other.m_kronos;
    gcore::AutoLock mine(userDataLock);
    gcore::AutoLock theirs(other.userDataLock);
    m_userDataIsTrivial = other.m_userDataIsTrivial;
    m_userData = TRMediaPlayerImporterUserDataTRHD::clone(other.m_userData.get());
}
