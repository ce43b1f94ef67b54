/*
 * Hands the arguments to mediaFolderServiceMain and returns its result as exit code.
 */
#include "app-desktop/mediafolderservice/media_folder_service.h"

int main(int argc, char** argv) { return mediaFolderServiceMain(argc, argv); }
