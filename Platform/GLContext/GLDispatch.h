/*
 * Declares a table of OpenGL function pointers from a single list, so that the member, its
 * signature and the name looked up all come from the same row. The list is expanded once to
 * declare the members of GLDispatch and once in LoadGLDispatch to fill them. Adding a function
 * therefore takes one new row, and its place decides when it is looked up. Callers write
 * gGL.glClear(mask) in place of a direct GL call, once a context is current and the load has
 * succeeded. Entries marked false can be null even then, and must be tested before use.
 */
#pragma once
// The one table through which the OpenGL device reaches the driver. It is filled from the
// platform's proc-address lookup once a context is current; tests fill it with their own functions
// to record calls or to script the driver's answers, and benchmarks with functions that do nothing.

#include <GL/gl.h>
#include <GL/glext.h>

// X(return type, name, parameter list, argument list, required). Required entries must resolve for
// the device to start (OpenGL 1.1 core); the others stay null where the driver lacks them and are
// only called after the matching capability flag is tested.
#define KORVU_GL_FUNCTIONS(X)                                                                                         \
    X(const GLubyte*, glGetString, (GLenum name), (name), true)                                                         \
    X(void, glGetIntegerv, (GLenum pname, GLint * data), (pname, data), true)                                          \
    X(void, glGetFloatv, (GLenum pname, GLfloat * data), (pname, data), true)                                          \
    X(GLenum, glGetError, (void), (), true)                                                                            \
    X(void, glEnable, (GLenum cap), (cap), true)                                                                       \
    X(void, glDisable, (GLenum cap), (cap), true)                                                                      \
    X(void, glClear, (GLbitfield mask), (mask), true)                                                                  \
    X(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), true)                            \
    X(void, glClearDepth, (GLdouble depth), (depth), true)                                                             \
    X(void, glClearStencil, (GLint s), (s), true)                                                                      \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a), true)                     \
    X(void, glDepthMask, (GLboolean flag), (flag), true)                                                               \
    X(void, glDepthFunc, (GLenum func), (func), true)                                                                  \
    X(void, glBlendFunc, (GLenum s, GLenum d), (s, d), true)                                                           \
    X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref), true)                                               \
    X(void, glCullFace, (GLenum mode), (mode), true)                                                                   \
    X(void, glFrontFace, (GLenum mode), (mode), true)                                                                  \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units), true)                                   \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask), true)                             \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass), true)                        \
    X(void, glStencilMask, (GLuint mask), (mask), true)                                                                \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h), true)                                  \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h), true)                                   \
    X(void, glMatrixMode, (GLenum mode), (mode), true)                                                                 \
    X(void, glLoadMatrixf, (const GLfloat* m), (m), true)                                                              \
    X(void, glMultMatrixf, (const GLfloat* m), (m), true)                                                              \
    X(void, glLoadIdentity, (void), (), true)                                                                          \
    X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* v), (face, pname, v), true)                       \
    X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat v), (face, pname, v), true)                               \
    X(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode), true)                                           \
    X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* v), (light, pname, v), true)                        \
    X(void, glLightf, (GLenum light, GLenum pname, GLfloat v), (light, pname, v), true)                                \
    X(void, glLightModelfv, (GLenum pname, const GLfloat* v), (pname, v), true)                                        \
    X(void, glLightModelf, (GLenum pname, GLfloat v), (pname, v), true)                                                \
    X(void, glLightModeli, (GLenum pname, GLint v), (pname, v), true)                                                  \
    X(void, glFogi, (GLenum pname, GLint v), (pname, v), true)                                                         \
    X(void, glFogf, (GLenum pname, GLfloat v), (pname, v), true)                                                       \
    X(void, glFogfv, (GLenum pname, const GLfloat* v), (pname, v), true)                                               \
    X(void, glHint, (GLenum target, GLenum mode), (target, mode), true)                                                \
    X(void, glColor4fv, (const GLfloat* v), (v), true)                                                                 \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), true)                               \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), true)                                            \
    X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), true)                                            \
    X(void, glTexCoord3f, (GLfloat s, GLfloat t, GLfloat r), (s, t, r), true)                                          \
    X(void, glBegin, (GLenum mode), (mode), true)                                                                      \
    X(void, glEnd, (void), (), true)                                                                                   \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture), true)                                   \
    X(void, glGenTextures, (GLsizei n, GLuint * textures), (n, textures), true)                                        \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures), true)                                \
    X(GLboolean, glIsTexture, (GLuint texture), (texture), true)                                                       \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint v), (target, pname, v), true)                         \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat v), (target, pname, v), true)                       \
    X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat v), (target, pname, v), true)                             \
    X(void, glTexGeni, (GLenum coord, GLenum pname, GLint v), (coord, pname, v), true)                                 \
    X(void, glTexGenfv, (GLenum coord, GLenum pname, const GLfloat* v), (coord, pname, v), true)                       \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, \
                           GLenum type, const void* data), (target, level, internal, w, h, border, format, type, data), true) \
    X(void, glTexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,        \
                              GLenum type, const void* data), (target, level, x, y, w, h, format, type, data), true)    \
    X(void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h), \
      (target, level, xo, yo, x, y, w, h), true)                                                                       \
    X(void, glPixelStorei, (GLenum pname, GLint v), (pname, v), true)                                                  \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data),            \
      (x, y, w, h, format, type, data), true)                                                                          \
    X(void, glReadBuffer, (GLenum mode), (mode), true)                                                                 \
    X(void, glDrawBuffer, (GLenum mode), (mode), true)                                                                 \
    X(void, glFinish, (void), (), true)                                                                                \
    X(void, glFlush, (void), (), true)                                                                                 \
    X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p), true)  \
    X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p), true)   \
    X(void, glNormalPointer, (GLenum type, GLsizei stride, const void* p), (type, stride, p), true)                    \
    X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p), true) \
    X(void, glEnableClientState, (GLenum array), (array), true)                                                        \
    X(void, glDisableClientState, (GLenum array), (array), true)                                                       \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count), true)                       \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices), (mode, count, type, indices), true) \
    X(void, glActiveTextureARB, (GLenum unit), (unit), false)                                                          \
    X(void, glClientActiveTextureARB, (GLenum unit), (unit), false)                                                    \
    X(void, glMultiTexCoord3fARB, (GLenum unit, GLfloat s, GLfloat t, GLfloat r), (unit, s, t, r), false)              \
    X(void, glBlendFuncSeparateEXT, (GLenum s, GLenum d, GLenum sa, GLenum da), (s, d, sa, da), false)                 \
    X(void, glCompressedTexImage2DARB, (GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border, \
                                        GLsizei size, const void* data), (target, level, internal, w, h, border, size, data), false) \
    X(void, glCompressedTexSubImage2DARB, (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,        \
                                           GLenum format, GLsizei size, const void* data),                           \
      (target, level, x, y, w, h, format, size, data), false)                                                        \
    X(void, glTexImage3D, (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d, GLint border,  \
                           GLenum format, GLenum type, const void* data), (target, level, internal, w, h, d, border, format, type, data), false) \
    X(void, glGenBuffersARB, (GLsizei n, GLuint * buffers), (n, buffers), false)                                       \
    X(void, glDeleteBuffersARB, (GLsizei n, const GLuint* buffers), (n, buffers), false)                               \
    X(void, glBufferDataARB, (GLenum target, GLsizeiptrARB size, const void* data, GLenum usage), (target, size, data, usage), false) \
    X(void, glBindBufferARB, (GLenum target, GLuint buffer), (target, buffer), false)                                  \
    X(void*, glMapBufferARB, (GLenum target, GLenum access), (target, access), false)                                  \
    X(GLboolean, glUnmapBufferARB, (GLenum target), (target), false)                                                   \
    X(void, glGetProgramivARB, (GLenum target, GLenum pname, GLint * v), (target, pname, v), false)                    \
    X(void, glVertexAttribPointerARB, (GLuint index, GLint size, GLenum type, GLboolean norm, GLsizei stride, const void* p), \
      (index, size, type, norm, stride, p), false)                                                                     \
    X(void, glEnableVertexAttribArrayARB, (GLuint index), (index), false)                                              \
    X(void, glDisableVertexAttribArrayARB, (GLuint index), (index), false)                                             \
    X(void, glUseProgramObjectARB, (GLhandleARB program), (program), false)                                            \
    X(void, glGenFramebuffersEXT, (GLsizei n, GLuint * names), (n, names), false)                                      \
    X(void, glBindFramebufferEXT, (GLenum target, GLuint name), (target, name), false)                                 \
    X(void, glGenRenderbuffersEXT, (GLsizei n, GLuint * names), (n, names), false)                                     \
    X(void, glBindRenderbufferEXT, (GLenum target, GLuint name), (target, name), false)                                \
    X(void, glRenderbufferStorageEXT, (GLenum target, GLenum internal, GLsizei w, GLsizei h), (target, internal, w, h), false) \
    X(void, glFramebufferRenderbufferEXT, (GLenum target, GLenum attachment, GLenum rbTarget, GLuint rb),              \
      (target, attachment, rbTarget, rb), false)                                                                       \
    X(void, glFramebufferTexture2DEXT, (GLenum target, GLenum attachment, GLenum texTarget, GLuint tex, GLint level),  \
      (target, attachment, texTarget, tex, level), false)                                                              \
    X(GLenum, glCheckFramebufferStatusEXT, (GLenum target), (target), false)                                           \
    X(void, glDeleteFramebuffersEXT, (GLsizei n, const GLuint* names), (n, names), false)                              \
    X(void, glDeleteRenderbuffersEXT, (GLsizei n, const GLuint* names), (n, names), false)                             \
    X(void, glGenerateMipmapEXT, (GLenum target), (target), false)                                                     \
    X(void, glStencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask), false)  \
    X(void, glStencilOpSeparate, (GLenum face, GLenum fail, GLenum zfail, GLenum zpass), (face, fail, zfail, zpass), false) \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint v), (target, pname, v), false) \
    X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* v), (target, pname, v), false) \
    X(void, glGenProgramsARB, (GLsizei n, GLuint* names), (n, names), false) \
    X(void, glDeleteProgramsARB, (GLsizei n, const GLuint* names), (n, names), false) \
    X(void, glBindProgramARB, (GLenum target, GLuint name), (target, name), false) \
    X(void, glProgramStringARB, (GLenum target, GLenum format, GLsizei len, const void* text), (target, format, len, text), false) \
    X(void, glProgramLocalParameter4fvARB, (GLenum target, GLuint index, const GLfloat* v), (target, index, v), false) \
    X(void, glProgramLocalParameter4fARB, (GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (target, index, x, y, z, w), false) \
    X(GLhandleARB, glCreateProgramObjectARB, (void), (), false) \
    X(GLhandleARB, glCreateShaderObjectARB, (GLenum type), (type), false) \
    X(void, glShaderSourceARB, (GLhandleARB shader, GLsizei count, const GLcharARB** strings, const GLint* lengths), (shader, count, strings, lengths), false) \
    X(void, glCompileShaderARB, (GLhandleARB shader), (shader), false) \
    X(void, glGetObjectParameterivARB, (GLhandleARB object, GLenum pname, GLint* v), (object, pname, v), false) \
    X(void, glGetInfoLogARB, (GLhandleARB object, GLsizei max, GLsizei* length, GLcharARB* log), (object, max, length, log), false) \
    X(void, glAttachObjectARB, (GLhandleARB program, GLhandleARB shader), (program, shader), false) \
    X(void, glLinkProgramARB, (GLhandleARB program), (program), false) \
    X(void, glDeleteObjectARB, (GLhandleARB object), (object), false) \
    X(void, glGetActiveUniformARB, (GLhandleARB program, GLuint index, GLsizei max, GLsizei* length, GLint* size, GLenum* type, GLcharARB* name), (program, index, max, length, size, type, name), false) \
    X(GLint, glGetUniformLocationARB, (GLhandleARB program, const GLcharARB* name), (program, name), false) \
    X(void, glGetActiveAttribARB, (GLhandleARB program, GLuint index, GLsizei max, GLsizei* length, GLint* size, GLenum* type, GLcharARB* name), (program, index, max, length, size, type, name), false) \
    X(GLint, glGetAttribLocationARB, (GLhandleARB program, const GLcharARB* name), (program, name), false) \
    X(void, glUniform1fvARB, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), false) \
    X(void, glUniform2fvARB, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), false) \
    X(void, glUniform3fvARB, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), false) \
    X(void, glUniform4fvARB, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), false) \
    X(void, glUniform1ivARB, (GLint location, GLsizei count, const GLint* v), (location, count, v), false) \
    X(void, glUniformMatrix4fvARB, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v), (location, count, transpose, v), false)

// Holds one function pointer for each row of KORVU_GL_FUNCTIONS, in the same order, all null at
// first. It is a plain copyable value: LoadGLDispatch fills a local one and assigns it whole, and
// a caller can save gGL and restore it later in the same way. It owns nothing, so the pointers are
// valid only while the GL library they came from stays loaded. On GLX a lookup can return an
// address for a function the driver does not support, so a non-null optional entry is not proof
// enough; the matching capability has to be checked too.
struct GLDispatch
{
// Uses the first three columns and ignores args and required. The row for glClear, for instance,
// becomes void(*glClear) (GLbitfield mask) = nullptr. The default value matters because the loader
// and its callers read null as "not found". The parameter list stays in its own parentheses in the
// row, so that its commas do not split the macro's arguments.
#define KORVU_GL_DECLARE(ret, name, params, args, required) ret(*name) params = nullptr;
    // No semicolon follows because the macro already ends each member with one. The helper is
    // undefined right after use, so it does not leak into the files that include this header.
    KORVU_GL_FUNCTIONS(KORVU_GL_DECLARE)
#undef KORVU_GL_DECLARE
};

// The table every GL call goes through.
extern GLDispatch gGL;

// A plain function pointer, so it can carry no state: a lambda with captures or a member function
// such as a platform object's GetProcAddress needs a free function or a captureless lambda around
// it. It must return null for an unknown name, since that is the only sign of absence the loader
// checks. It is called once for each row, and once more for "glTexImage3DEXT" when glTexImage3D
// was not found.
typedef void* (*GLProcAddressLookup)(const char* name);

// Fills gGL through the lookup (the entries in order; glTexImage3D falls back to glTexImage3DEXT).
// False, with the first missing required name in outMissing, when a required entry is missing.
bool LoadGLDispatch(GLProcAddressLookup lookup, const char** outMissing = nullptr);
