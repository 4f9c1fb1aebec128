# The OpenGL ES 1.1 device: recording tests on the scripted dispatch table, and pixel tests on
# Mesa's llvmpipe through EGL without a display.
add_executable(OpenGLES11RecordingTests ${CMAKE_CURRENT_SOURCE_DIR}/GLES11CapsTests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/GLES11StateTests.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/GLES11BufferTests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/GLES11SurfaceTests.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/GLES11TextureTests.cpp)
target_link_libraries(OpenGLES11RecordingTests PRIVATE KorvuRecordingGLES KorvuAllClasses KorvuShaders KorvuGfxDevice KorvuPlayer
                      KorvuSerialize KorvuCore GTest::gtest GTest::gtest_main)
korvu_discover_test_suites(OpenGLES11RecordingTests PROPERTIES LABELS recording)

add_executable(OpenGLES11PixelTests ${CMAKE_CURRENT_SOURCE_DIR}/GLES11PixelTests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/GLES11FixedFunctionPixelTests.cpp)
target_link_libraries(OpenGLES11PixelTests PRIVATE KorvuRecordingGLES KorvuAllClasses KorvuShaders KorvuGfxDevice KorvuPlayer
                      KorvuSerialize KorvuCore GTest::gtest GTest::gtest_main)
set_property(TARGET OpenGLES11PixelTests PROPERTY CROSSCOMPILING_EMULATOR ${KORVU_GL_TEST_ENV})
korvu_discover_test_suites(OpenGLES11PixelTests PROPERTIES LABELS gl)
