// The video entry's node in the serialisation tree.
#include "engine/entries/entry_video.h"
#include "engine/entries/telemetry_entry.h"
#include "node_writer.h"

using Video = TRMediaPlayerPlayListEntryVisualVideo;

namespace {

// One value of the video entry's node: required (a missing key fails the
// read), or optional with a value for a missing key (none keeps the member).
// A present key of another value type fails the read.
template <typename T, typename Get>
TRStatus readVideoValue(const TRNodeChildren& children, const char* key, uint64_t number, T* member,
                        const T* missing, Get get) {
    // Keys are looked up by name together with a number, and the two must stay paired as they are
    // in readStored.
    const TRMediaPlayerSerializedObject* c = children.find(key, number);
    if (!c) {
        // A null default means success with the member untouched, so a caller that needs the key
        // must check for it separately.
        if (!missing) return kTROk;
        *member = *missing;
        return kTROk;
    }
    return get(c, member);
}

// Tests for the key itself, since readVideoValue would report a missing key without a default as
// success. The cast gives the null pointer a type, which the template needs to deduce T.
template <typename T, typename Get>
TRStatus readRequiredVideoValue(const TRNodeChildren& children, const char* key, uint64_t number, T* member, Get get) {
    return children.find(key, number) ? readVideoValue(children, key, number, member, static_cast<const T*>(nullptr), get)
                                      : kTRFailed;
}

// One getter per stored type, passed to the templates above. Enums and 32-bit integers both land
// in an int32_t, so the getter, not the member's type, decides which kind of value is expected.
const auto kGetString = [](const TRMediaPlayerSerializedObject* c, std::string* v) { return c->getString(v); };
const auto kGetUInt32 = [](const TRMediaPlayerSerializedObject* c, uint32_t* v) { return c->getUInt32(v); };
const auto kGetInt32 = [](const TRMediaPlayerSerializedObject* c, int32_t* v) { return c->getInt32(v); };
const auto kGetEnum = [](const TRMediaPlayerSerializedObject* c, int32_t* v) { return c->getEnum(v); };
const auto kGetBool = [](const TRMediaPlayerSerializedObject* c, bool* v) { return c->getBool(v); };
const auto kGetDouble = [](const TRMediaPlayerSerializedObject* c, double* v) { return c->getDouble(v); };
const auto kGetGuid = [](const TRMediaPlayerSerializedObject* c, TRMediaPlayerGUID* v) { return c->getGUID(v); };

}  // namespace

// Writes the entry's values as named children of the node. The keys have to match those in
// readStored, and a value that is required there must be written here without a condition.
TRStatus Video::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer(TRNodeWriter::OnFailure::ClearNode);
    // The call names the general visual entry class, so it writes the base part and does not come
    // back to this override.
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerPlayListEntryVisual::serialize(c); });
    writer.add("FileName", [this](TRMediaPlayerSerializedObject* c) { return c->setString(m_fileName); });
    writer.addUInt32("CodecFourCC", m_codecFourCC);
    writer.addBool("SwapChannels", m_swapChannels);
    writer.addGUID("FileNameGUID", m_fileNameGUID);
    writer.addUInt32("StartingUniqueFrameNumber", m_startingUniqueFrameNumber);
    writer.addEnum("VideoEncodeFormat", m_videoEncodeFormat);
    {
        // User data without bytes (an effect chain alone) has no stored form:
        // it is left out rather than failing the whole write.
        gcore::AutoLock hold(userDataMutex());
        // The size test and the write happen under one hold of the mutex, so the data cannot be
        // replaced between them.
        if (TRMediaPlayerImporterUserData* data = userData(); data && data->getSize() != 0)
            writer.addObject("ImporterUserData", *data);
        // Written even when the user data was left out, because readStored fails on a node that
        // lacks this key.
        writer.addBool("ImporterUserDataIsTrivial", userDataTrivialFlag());
    }
    writer.addBool("TemplateSourceIgnoresImporterUserData", m_templateSourceIgnoresImporterUserData);
    {
        gcore::AutoLock hold(m_telemetryLock);
        // An entry without telemetry gets no child at all, which readStored accepts.
        if (m_telemetryEntry) writer.addObject("TelemetryEntry", *m_telemetryEntry);
    }
    // The Kronos values are written whether or not the effect is engaged, so its settings survive
    // being switched off.
    const TRKronosSettings& k = kronos();
    writer.addBool("SerializationProperty_TelemetryRenderingEnabled", m_telemetryRenderingEnabled);
    writer.addBool("EngageKronos", k.engage);
    writer.addDouble("KronosScale", k.scale);
    writer.addDouble("KronosStrength", k.strength);
    writer.addDouble("KronosShutterTime", k.shutterTime);
    writer.addDouble("KronosShutterSamples", k.shutterSamples);
    writer.addInt32("KronosAutoShutterTime", k.autoShutterTime);
    return writer.finish(node, getClassName(), kVersion);
}

TRStatus Video::deserialize(TRMediaPlayerSerializedObject* node) {
    // The class is checked before anything is dropped: a refused read keeps
    // the entry's user data.
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    // Dropping the data first means a node without an ImporterUserData child ends with none,
    // instead of keeping what the entry held before.
    replaceUserData(nullptr);
    // Failure shows in the validity flag and not in the returned status: once the class matches,
    // the call returns kTROk. Callers must test isValid().
    setValid(readStored(node) == kTROk);
    return kTROk;
}

// Reads the base part first and then the video values, stopping at the first failure. Members are
// assigned as they are read, so a failed read leaves a mixture of old and new values; deserialize
// then marks the entry invalid.
TRStatus Video::readStored(TRMediaPlayerSerializedObject* node) {
    const uint32_t version = node->getVersion();
    // A node written with a higher version than this code knows is refused before any member
    // changes.
    if (version > kVersion) return kTRFailed;
    // Version 0 nodes are opened in numbered form, which is why each lookup gives a number beside
    // the key.
    const bool numbered = version == 0;
    TRNodeChildren c;
    if (TRStatus s = c.open(node, numbered); s != kTROk) return s;
    TRMediaPlayerSerializedObject* base = c.find("BaseClass", 1);
    if (!base) return kTRFailed;
    if (TRStatus s = deserializeBaseClass(this, base); s != kTROk) return s;

    // Used when the key is missing. It matches what create assigns to a file without a unique
    // frame number.
    const uint32_t firstUniqueFrame = 1;
    // The four values up to the GUID are required. The status is carried along the chain, so after
    // one failure the remaining reads are skipped.
    TRStatus s = readRequiredVideoValue(c, "FileName", 1025, &m_fileName, kGetString);
    if (s == kTROk) s = readRequiredVideoValue(c, "CodecFourCC", 1026, &m_codecFourCC, kGetUInt32);
    if (s == kTROk) s = readRequiredVideoValue(c, "SwapChannels", 1027, &m_swapChannels, kGetBool);
    if (s == kTROk) s = readRequiredVideoValue(c, "FileNameGUID", 1028, &m_fileNameGUID, kGetGuid);
    if (s == kTROk)
        s = readVideoValue(c, "StartingUniqueFrameNumber", 1031, &m_startingUniqueFrameNumber, &firstUniqueFrame,
                           kGetUInt32);
    // There is no default here: a node without this key leaves the member's present value alone,
    // and that is still a success.
    if (s == kTROk)
        s = readVideoValue(c, "VideoEncodeFormat", 1032, &m_videoEncodeFormat, static_cast<const int32_t*>(nullptr),
                           kGetEnum);
    if (s != kTROk) return s;
    if (TRMediaPlayerSerializedObject* data = c.find("ImporterUserData", 1029)) {
        // A child that holds no intermediate-codec user data leaves the entry without.
        gcore::AutoLock hold(userDataMutex());
        replaceUserData(TRMediaPlayerImporterUserDataTRHD::createFromSerialized(data));
    }
    // Read into a local first, so the mutex is held just for the store and a failed read does not
    // touch the flag.
    bool trivial = false;
    if (TRStatus r = readRequiredVideoValue(c, "ImporterUserDataIsTrivial", 1030, &trivial, kGetBool); r != kTROk)
        return r;
    {
        gcore::AutoLock hold(userDataMutex());
        userDataTrivialFlag() = trivial;
    }
    // Version 0 nodes are not searched for telemetry, so for them the telemetry entry and its
    // rendering flag stay as they were.
    if (!numbered) {
        if (TRMediaPlayerSerializedObject* telemetry = c.find("TelemetryEntry", 1040)) {
            gcore::AutoLock hold(m_telemetryLock);
            // The old telemetry entry is destroyed before the new one is built, so the two never
            // exist side by side.
            m_telemetryEntry.reset();
            m_telemetryEntry = TRMediaPlayerTelemetryEntry::createFromSerialized(telemetry);
        }
        // Rendering counts as on when the key is missing, the same default that initVideoMembers
        // sets.
        const bool renderingOn = true;
        if (TRStatus r = readVideoValue(c, "SerializationProperty_TelemetryRenderingEnabled", 1041,
                                        &m_telemetryRenderingEnabled, &renderingOn, kGetBool);
            r != kTROk)
            return r;
    }
    // A reference into the entry, so each value read lands there directly, and those read before a
    // failure stay.
    TRKronosSettings& k = kronos();
    const bool off = false;
    // Supplies the value for each Kronos key that is missing. Every one of these keys is optional,
    // so a node with none of them still reads successfully and gets these settings.
    const TRKronosSettings missing{false, 0.2, 1.0, 0.0, 0.0, 0};
    s = readVideoValue(c, "TemplateSourceIgnoresImporterUserData", 1033, &m_templateSourceIgnoresImporterUserData,
                       &off, kGetBool);
    if (s == kTROk) s = readVideoValue(c, "EngageKronos", 1034, &k.engage, &missing.engage, kGetBool);
    if (s == kTROk) s = readVideoValue(c, "KronosScale", 1035, &k.scale, &missing.scale, kGetDouble);
    if (s == kTROk) s = readVideoValue(c, "KronosStrength", 1036, &k.strength, &missing.strength, kGetDouble);
    if (s == kTROk) s = readVideoValue(c, "KronosShutterTime", 1037, &k.shutterTime, &missing.shutterTime, kGetDouble);
    if (s == kTROk)
        s = readVideoValue(c, "KronosShutterSamples", 1038, &k.shutterSamples, &missing.shutterSamples, kGetDouble);
    if (s == kTROk)
        s = readVideoValue(c, "KronosAutoShutterTime", 1039, &k.autoShutterTime, &missing.autoShutterTime, kGetInt32);
    // The status of the first read that failed, or kTROk if none did. A missing key is no failure
    // in this last group, but a value of the wrong type is.
    return s;
}
