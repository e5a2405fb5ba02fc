/* Included ahead of Dear ImGui's OpenGL 3 backend on Linux: libGL exports every
   OpenGL function, so the backend calls them directly instead of through its
   bundled loader, whose table in this version is one entry too short. */
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
