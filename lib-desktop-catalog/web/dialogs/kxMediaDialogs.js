// placeholder until the media dialogs land
