// Builds the precompiled Qt header the Qt libraries reuse.
int kzQtPchAnchor = 0;
