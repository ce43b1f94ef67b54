// A "*.kavex" library without the plug-in factory: loading must skip it.
extern "C" int kavexNotAPlugin() { return 42; }
