#pragma once
// The view through which a page's OpenGL widget lends its drawing surface to
// the engine's players. makeCurrent makes the view's GL context current on
// the calling thread and takes the lock of the engine's shared graphics
// context; doneCurrent releases both. Calls nest on one thread.
class OpenGLOpaquePlatformContext {
public:
    virtual ~OpenGLOpaquePlatformContext() = default;
    // 0 on success.
    virtual int makeCurrent() = 0;
    virtual int doneCurrent() = 0;
    virtual int swapBuffers() = 0;
    // The drawing area in pixels; true on success.
    virtual bool getSize(int* width, int* height) = 0;
    virtual void setGeometry(int x, int y, int width, int height) = 0;
    virtual void setVisible(bool visible) = 0;
    // Queries the players do not use.
    virtual bool isDoubleBuffered() { return true; }
    virtual bool isStereo() { return false; }
    // Called just before and after a player draws a frame.
    virtual void beforeDraw() {}
    virtual void afterDraw() {}
};
