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

# The demo game run by the player executable on both devices, in a window of a virtual display.
if(TARGET KorvuDemo)
  add_executable(OpenGLES11PlayerTests ${CMAKE_CURRENT_SOURCE_DIR}/GLES11PlayerTests.cpp)
  target_link_libraries(OpenGLES11PlayerTests PRIVATE KorvuTestFixtures KorvuAllClasses KorvuPlayer KorvuSerialize KorvuCore PNG::PNG
                        GTest::gtest GTest::gtest_main)
  add_dependencies(OpenGLES11PlayerTests KorvuDemo)
  target_compile_definitions(OpenGLES11PlayerTests PRIVATE KORVU_DEMO_EXECUTABLE="${CMAKE_BINARY_DIR}/Demo/KorvuDemo"
                             KORVU_DEMO_DATA="${CMAKE_BINARY_DIR}/Demo/KorvuDemo_Data"
                             KORVU_PLAYER_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/GLES11PlayerLeaks.supp")
  find_program(XVFB_RUN_PROGRAM xvfb-run)
  if(XVFB_RUN_PROGRAM)
    set_property(TARGET OpenGLES11PlayerTests PROPERTY CROSSCOMPILING_EMULATOR ${KORVU_GL_TEST_ENV} ${XVFB_RUN_PROGRAM} -a -s
                                                                            "-screen 0 1024x768x24")
  else()
    set_property(TARGET OpenGLES11PlayerTests PROPERTY CROSSCOMPILING_EMULATOR ${KORVU_GL_TEST_ENV})
  endif()
  korvu_discover_test_suites(OpenGLES11PlayerTests PROPERTIES LABELS gl TIMEOUT 600)
endif()
