// Which files the cloud gets for an item: its rules, fetched once per
// destination, matched against the item's size, rate and file count.
#include <new>

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "sdk-core/gcore/logger.h"
#include "sdk_response.h"

namespace kxshare {

namespace {

const char* kFillList = "KavexSharePluginImpl::getAndFillDerivativeList";

// The rule code that covers a media type, or -1.
int ruleCodeOf(int mediaType) {
    switch (mediaType) {
        case kMediaType_Video:
        case kMediaType_TimeLapseVideo:
        case kMediaType_LoopedVideo:
            return kRuleVideo;
        case kMediaType_Photo:
        case kMediaType_NightPhoto:
        case kMediaType_PhotoInVideoPhoto:
            return kRulePhoto;
        case kMediaType_Burst:
        case kMediaType_ContinuousPhoto:
            return kRuleBurst;
        case kMediaType_TimeLapse:
        case kMediaType_NightLapsePhoto:
            return kRuleTimeLapse;
        default:
            return -1;
    }
}

struct ItemValues {
    int width = 0, height = 0, bitRate = 0, rate = 0, scale = 0, fileCount = 0;
};

bool ruleMatches(const TranscodeMatchRule& rule, int code, const ItemValues& v) {
    auto ok = [](const TranscodeCompareMatch& c, bool matched) { return !c.isSet || matched; };
    bool match = ok(rule.vRes, matchInt(rule.vRes, v.height)) &&
                 ok(rule.numberOfItems, matchInt(rule.numberOfItems, v.fileCount));
    if (code == kRuleVideo) {
        // An unknown size or rate (a zero divisor) reads as 0: the quotient's
        // infinity would pass every lower bound, so a clip whose rate was not
        // read would be taken for a fast one (and NaN compares as nothing).
        const float aspect = v.height ? static_cast<float>(v.width) / static_cast<float>(v.height) : 0.0f;
        const float fps = v.scale ? static_cast<float>(v.rate) / static_cast<float>(v.scale) : 0.0f;
        match = match && ok(rule.aspectRatio, matchFloat(rule.aspectRatio, aspect)) &&
                ok(rule.bitrate, matchInt(rule.bitrate, v.bitRate / 1000)) && ok(rule.fps, matchFloat(rule.fps, fps));
    }
    return match;
}

int orItem(int value, int itemValue) { return value == -1 ? itemValue : value; }

class ListBuilder {
public:
    ListBuilder(const std::shared_ptr<KavexUploadItem>& item, MediaFileList* out) : m_item(item), m_out(out) {
        m_item->getFrameRate(&m_values.rate, &m_values.scale);
        m_values.width = item->getWidth();
        m_values.height = item->getHeight();
        m_values.bitRate = item->getBitrate();
        m_values.fileCount = static_cast<int>(item->getFileCount());
    }
    const ItemValues& values() const { return m_values; }

    // Makes the files of a matching rule for the rule code.
    void apply(const TranscodeMatchRule& rule, int code) {
        const bool proxy = rule.isProxy();
        const int files = m_values.fileCount;
        switch (code) {
            case kRuleVideo:
                if (!proxy) {
                    for (int i = 0; i < files; ++i)
                        addVideo(rule, i, m_values.width, m_values.height, m_values.bitRate, m_values.rate,
                                 m_values.scale, "source", false, true);
                } else if (rule.mTranscodeInto == 1) {
                    for (int i = 0; i < files; ++i)
                        addVideoProxy(rule, i, true);
                } else {
                    addImage(rule, 0, true);
                }
                break;
            case kRulePhoto:
                addImage(rule, 0, proxy);
                break;
            case kRuleBurst:
                for (int i = 0; i < files; ++i)
                    addImage(rule, i, proxy);
                break;
            case kRuleTimeLapse:
                if (proxy && rule.mTranscodeInto == 1) {
                    addVideoProxy(rule, 0, false);
                } else {
                    for (int i = 0; i < files; ++i)
                        addImage(rule, i, proxy);
                }
                break;
            default:
                break;
        }
    }

private:
    void addVideoProxy(const TranscodeMatchRule& rule, int index, bool withOverlay) {
        int rate = rule.frameRateNumerator, scale = rule.frameRateDenominator;
        if (rate == 0 && scale == 1) {
            rate = m_values.rate;
            scale = m_values.scale;
        }
        addVideo(rule, index, orItem(rule.videoWidth, m_values.width), orItem(rule.videoHeight, m_values.height),
                 orItem(rule.videoBitrate, m_values.bitRate), rate, scale, rule.uploadLabel, true, withOverlay);
    }

    void addVideo(const TranscodeMatchRule& rule, int index, int width, int height, int bitRate, int rate, int scale,
                  const std::string& format, bool transcode, bool withOverlay) {
        std::shared_ptr<MediaFile> file;
        try {
            file = std::make_shared<MediaFile>(kDerivativeType_Video, width, height, bitRate, format);
        } catch (const std::bad_alloc&) {
            KX_LOG_ERROR("%s: %d Error creating video source mediaFile.. skipping\n", kFillList, index);
            return;
        }
        file->setFrameRate(rate, scale);
        file->setNeedsTranscode(transcode ? 1 : 0);
        if (withOverlay) {
            const std::string overlay = m_item->getTelemetryJson();
            file->setTelemetryJson(overlay);
            // The overlay has to be drawn in.
            if (!overlay.empty())
                file->setNeedsTranscode(1);
        }
        finish(file, rule, index);
    }

    void addImage(const TranscodeMatchRule& rule, int index, bool proxy) {
        std::shared_ptr<MediaFile> file;
        try {
            if (proxy)
                file = std::make_shared<MediaFile>(kDerivativeType_Image, orItem(rule.imageWidth, m_values.width),
                                                   orItem(rule.imageHeight, m_values.height), 0, rule.uploadLabel);
            else
                file = std::make_shared<MediaFile>(kDerivativeType_Image, m_values.width, m_values.height, 0, "source");
        } catch (const std::bad_alloc&) {
            if (proxy)
                KX_LOG_ERROR("%s: %d Error creating image mediaFile.. skipping\n", kFillList, index);
            else
                KX_LOG_ERROR("%s: %d Error creating image source mediaFile.. skipping\n", kFillList, index);
            return;
        }
        file->setNeedsTranscode(proxy ? 1 : 0);
        finish(file, rule, index);
    }

    void finish(const std::shared_ptr<MediaFile>& file, const TranscodeMatchRule& rule, int index) {
        file->setSourceFileIndex(index);
        file->setRotation(m_item->getRotation());
        file->setTranscodeRule(rule);
        m_item->addMediaFile(file);
        m_out->push_back(file);
    }

    std::shared_ptr<KavexUploadItem> m_item;
    MediaFileList* m_out;
    ItemValues m_values;
};

}  // namespace

int KavexSharePluginImpl::getAndFillDerivativeList(const std::shared_ptr<UploadItem>& uploadItem,
                                                   MediaFileList* files, void*) {
    if (!files)
        return kUploadError_InvalidParam;
    files->clear();
    auto item = std::dynamic_pointer_cast<KavexUploadItem>(uploadItem);
    if (!item) {
        KX_LOG_ERROR("%s: source media wrong object type(should be KavexUploadItem) \n", kFillList);
        return kUploadError_InvalidParam;
    }
    if (item->getFileCount() == 0) {
        KX_LOG_ERROR("%s: File list empty. number of files (%d)\n", kFillList, 0);
        return kUploadError_MissingFilename;
    }
    if (item->getMediaType() == kMediaType_SessionFile) {
        auto file = std::make_shared<MediaFile>(kDerivativeType_Video, 0, 0, 0, "source");
        file->setNeedsTranscode(0);
        file->setSourceFileIndex(0);
        item->addMediaFile(file);
        files->push_back(file);
        return kUploadError_None;
    }
    if (m_rules.empty()) {
        kxsdk_morvane_rules_get_request request{};
        const Session s = session();
        request.client_device_type = s.deviceId.c_str();
        SdkResponse<kxsdk_morvane_rules_get_response> response(kxsdk_morvane_rules_get_response_destroy);
        if (int rc = kxsdk_morvane_rules_get_v2(s.settings(), &request, response.out())) {
            KX_LOG_ERROR("%s: !!! Get Transcode Rules error %d\n", kFillList, rc);
            return kUploadError_MissingVelmoRules;
        }
        if (parseRuleset(response->rules ? response->rules : "", &m_rules) != 0) {
            KX_LOG_ERROR("%s: Failure parseRuleset() \n", kFillList);
            m_rules.clear();
            return kUploadError_VelmoRulesError;
        }
    }
    KX_LOG_INFO("%s: Filling Kavex mediaFile list for %s\n", kFillList, item->getFilePath(0).c_str());
    const int code = ruleCodeOf(item->getMediaType());
    ListBuilder builder(item, files);
    bool matched = false;
    for (const TranscodeMatchRule& rule : m_rules) {
        for (int32_t listed : rule.mediaTypes) {
            if (listed != code || !ruleMatches(rule, code, builder.values()))
                continue;
            matched = true;
            builder.apply(rule, code);
        }
    }
    return matched ? kUploadError_None : kUploadError_VelmoRulesError;
}

}  // namespace kxshare
