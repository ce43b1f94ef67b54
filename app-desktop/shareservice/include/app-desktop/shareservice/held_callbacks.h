#pragma once
// An owner's own copies of a callback record. A report takes a share of the
// callback it calls under the owner's lock and calls it after releasing the
// lock, so replacing the callbacks never destroys one that is running.
#include <memory>

#include "sdk-core/messages/share.h"

namespace kxshare {

struct HeldCallbacks {
    std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string> status;
    std::shared_ptr<const GlobalCallerCallType_double_double_string> progress;
    std::shared_ptr<const GlobalCallerCallType_double_string> transcodeProgress;

    static HeldCallbacks copyOf(const UploadCallbacks& record) {
        return HeldCallbacks{copy(record.status), copy(record.progress), copy(record.transcodeProgress)};
    }

private:
    template <typename Holder>
    static std::shared_ptr<const Holder> copy(const Holder* holder) {
        return holder ? std::shared_ptr<const Holder>(holder->clone()) : nullptr;
    }
};

}  // namespace kxshare
