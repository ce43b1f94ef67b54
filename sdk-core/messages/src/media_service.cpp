#include "sdk-core/messages/media_service.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::mediaService() {
    return {
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaSet),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgRecentlyAddedInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgExportedMediaInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaAdded),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaDeleted),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaRemoved),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaUpdated),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaRequest),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgRecentMediaRequest),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgExportMediaRequest),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaSetRequest),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaDeleteRequest),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMediaRemoveRequest),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgChangeMediaDateTime),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgAddMediaReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgUpdateMediaReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgUpdateCloudMediaURLReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgAddLumitagReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgDeleteLumitagReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgAddCollectionReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgCollectionInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgCollectionUpdateReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgAddMediaToCollectionReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgDelCollectionReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgGetCollectionMediaReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgCollectionReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgCollectionListInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgCollectionMediaInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgAddCloudMediaReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgUpdateCloudMediaReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgSwapPhotoThumbReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgReplacePhotoThumbnail),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgSetMediaDriveStatus),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgFolderContentsReq),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgFolderContentsRemoveFromLibrary),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgFolderContentsResponseInfo),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMoveLibraryFolder),
        KX_CATALOGUE_ENTRY(MediaService::KXMsgMoveFolderResponseInfo),
    };
}

}  // namespace KXMessageBus
