/*
 * Holds the SQL of two schemas as ordered arrays, one statement per version, and turns them into
 * update steps. An entry's place in its array fixes its version number, so moving or removing an
 * entry changes what the later numbers stand for. Later entries build on earlier ones: the camera
 * view is dropped and created anew whenever its columns change, and the ModelCode column is added
 * before the view that selects it.
 */
#include "app-desktop/deviceservice/core/device_schema.h"

namespace KavexDeviceService {

// The runs of blanks are part of the statements as older releases stored them.
const char* const kDeviceSchemaStatements[kDeviceSchemaVersion] = {
    "CREATE TABLE [tblCAMERA_TYPES] (ID                 INTEGER PRIMARY KEY         AUTOINCREMENT,CameraType         TEXT                        NOT NULL);",
    "CREATE INDEX CAMERA_TYPE_IDX ON [tblCAMERA_TYPES] (ID);",
    "CREATE TABLE [tblCAMERA_OFFLOAD_LOCATION] (ID                 INTEGER PRIMARY KEY         AUTOINCREMENT,OffloadPath        BLOB                        NULL);",
    "CREATE INDEX OFFLOAD_LOCATION_IDX ON [tblCAMERA_OFFLOAD_LOCATION] (ID);",
    "CREATE TABLE [tblCAMERAS] (USBID              TEXT                        NOT NULL,CameraTypeId       INT                         NOT NULL,OffloadLocationId  INT                         NOT NULL,CameraFriendlyName TEXT                        NOT NULL,AutoOffload        INT                         NOT NULL,AutoDelete         INT                         NOT NULL);",
    "CREATE INDEX CAMERA_USBID_IDX ON [tblCAMERAS] (USBID);",
    "CREATE VIEW [vwCAMERAS] AS SELECT C.[USBID], T.[CameraType], L.[OffloadPath], C.[CameraFriendlyName], C.[AutoOffload], C.[AutoDelete] FROM [tblCAMERAS] C INNER JOIN [tblCAMERA_TYPES] T ON C.[CameraTypeId] = T.[ID] INNER JOIN [tblCAMERA_OFFLOAD_LOCATION] L ON C.[OffloadLocationId] = L.[ID]",
    "DROP VIEW [vwCAMERAS]",
    "CREATE VIEW [vwCAMERAS] AS SELECT C.[USBID], T.[CameraType], C.[CameraFriendlyName], C.[AutoOffload], C.[AutoDelete] FROM [tblCAMERAS] C INNER JOIN [tblCAMERA_TYPES] T ON C.[CameraTypeId] = T.[ID]",
    "ALTER TABLE [tblCAMERA_TYPES] ADD COLUMN [ModelCode] TEXT NOT NULL DEFAULT '';",
    "DROP VIEW [vwCAMERAS]",
    "CREATE VIEW [vwCAMERAS] AS SELECT C.[USBID], T.[CameraType], T.[ModelCode], C.[CameraFriendlyName], C.[AutoOffload], C.[AutoDelete] FROM [tblCAMERAS] C INNER JOIN [tblCAMERA_TYPES] T ON C.[CameraTypeId] = T.[ID]",
    "CREATE VIEW [vwCAMERAS_WITH_ID] AS SELECT C.[USBID], T.[CameraType], T.[ModelCode], C.[CameraFriendlyName], C.[AutoOffload], C.[AutoDelete], C.rowid FROM [tblCAMERAS] C INNER JOIN [tblCAMERA_TYPES] T ON C.[CameraTypeId] = T.[ID]",
};

// Two adjacent literals with no comma between them are joined into one statement, so this is a
// single entry. The key spans all four columns: the same file name from the same USBID can be
// stored again if its size or creation date differs, while an exact repeat breaks the key.
const char* const kDeviceImportsStatements[kDeviceImportsSchemaVersion] = {
    "CREATE TABLE [tblIMPORTED_FILES] ([USBID] TEXT NOT NULL, [FileName] TEXT NOT NULL, [FileSize] INT NOT NULL, "
    "[CreationDate] TEXT NOT NULL, PRIMARY KEY ([USBID], [FileName], [FileSize], [CreationDate]));",
};

// The device steps come first and the import steps after them, both in rising version order, with
// commands created on the database passed in.
std::vector<KXDBSchemaUpdate> DeviceSchemaUpdates(KXDBObj& database) {
    std::vector<KXDBSchemaUpdate> steps;
    // Versions count from 1 and the array from 0: version 1 takes entry 0, and version
    // kDeviceSchemaVersion takes the last entry.
    for (int v = 1; v <= kDeviceSchemaVersion; ++v)
        steps.push_back(std::make_shared<KXDBSchemaUpdateObj>(kDeviceSchemaName, v,
                                                              database.CreateCommand(kDeviceSchemaStatements[v - 1])));
    // Numbering starts again at 1 here, so the schema name is what tells these steps from the
    // device steps with the same version.
    for (int v = 1; v <= kDeviceImportsSchemaVersion; ++v)
        steps.push_back(std::make_shared<KXDBSchemaUpdateObj>(
            kDeviceImportsSchemaName, v, database.CreateCommand(kDeviceImportsStatements[v - 1])));
    return steps;
}

}  // namespace KavexDeviceService
