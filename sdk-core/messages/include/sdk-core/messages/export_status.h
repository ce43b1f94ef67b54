#pragma once
// Job state that the exporter service reports for an export it runs.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace KXExport {

// "status": 2 in progress, 0 completed, 1 cancelled, 3 failed.
#define KX_EXPORT_STATUS_FIELDS(X)                       \
    X(JobID, fields::Str, "jobID", 1, fields::none, 0) \
    X(Status, fields::Int, "status", 2, fields::none, 0)
#define KX_EXPORT_PROGRESS_FIELDS(X)                     \
    X(JobID, fields::Str, "jobID", 1, fields::none, 0) \
    X(Progress, fields::Real, "progress", 2, fields::none, 0)

class KXMsgExportStatus : public fields::TableMessage<KXMsgExportStatus> {
public:
    KX_MSG_TYPE("KXExportStatus", "kavex/exporter/status/status")
    KX_FIELDS(KXMsgExportStatus, KX_EXPORT_STATUS_FIELDS)
};

class KXMsgExportProgress : public fields::TableMessage<KXMsgExportProgress> {
public:
    KX_MSG_TYPE("KXExportProgress", "kavex/exporter/status/progress")
    KX_FIELDS(KXMsgExportProgress, KX_EXPORT_PROGRESS_FIELDS)
};

}  // namespace KXExport
}  // namespace KXMessageBus
