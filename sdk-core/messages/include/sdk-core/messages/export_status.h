#pragma once
// The exporter service's request (one export job) and the job state it
// reports for the export it runs.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace KXExport {

// "status": 2 in progress, 0 completed, 1 cancelled, 3 failed.
#define KX_EXPORT_REQUEST_FIELDS(X)                        \
    X(JobID, fields::Str, "jobID", 1, fields::none, 0)     \
    X(Priority, fields::Int, "priority", 2, fields::none, 0) \
    X(JSON, fields::Str, "JSON", 3, fields::none, 0)
#define KX_EXPORT_STATUS_FIELDS(X)                       \
    X(JobID, fields::Str, "jobID", 1, fields::none, 0) \
    X(Status, fields::Int, "status", 2, fields::none, 0)
#define KX_EXPORT_PROGRESS_FIELDS(X)                     \
    X(JobID, fields::Str, "jobID", 1, fields::none, 0) \
    X(Progress, fields::Real, "progress", 2, fields::none, 0)

// One job for the exporter service; it reports the job's status under the same "jobID".
class KXMsgExport : public fields::TableMessage<KXMsgExport> {
public:
    KX_MSG_TYPE("KXExport", "kavex/exporter/command/export")
    KX_FIELDS(KXMsgExport, KX_EXPORT_REQUEST_FIELDS)
};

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
