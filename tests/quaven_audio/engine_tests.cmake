# The engine's own tests: text handling, the pipeline on a fake decoder, the real decoders
# on fixtures the tests build, and the exported C interface heard through SDL's disk driver.
set(_qa_tests ${CMAKE_CURRENT_LIST_DIR})
quaven_add_test(quaven_audio_text_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/text_test.cpp
  LIBS quaven_audio_core)
quaven_add_test(quaven_audio_pipeline_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/pipeline_test.cpp
  LIBS quaven_audio_core)
quaven_add_test(quaven_audio_output_device_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/output_device_test.cpp
  LIBS quaven_audio_core)
quaven_add_test(quaven_audio_pulse_output_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/pulse_output_test.cpp
  LIBS quaven_audio_core)
quaven_add_test(quaven_audio_decoders_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/decoders_test.cpp
  LIBS quaven_audio_tracker_decoders quaven_audio_fixtures)
quaven_add_test(quaven_audio_output_test GROUP quaven_audio_engine_tests
  SOURCES ${_qa_tests}/output_test.cpp
  LIBS quaven_audio_fixtures ${CMAKE_DL_LIBS}
  ENGINE REALTIME)
quaven_add_test(quaven_audio_modules_test GROUP quaven_audio_engine_tests
  SOURCES ${_qa_tests}/modules_test.cpp
  LIBS quaven_audio_fixtures
  ENGINE)
target_include_directories(quaven_audio_engine_tests PRIVATE ${CMAKE_SOURCE_DIR}/quaven_audio/include)
quaven_add_test(quaven_audio_viz_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/viz_test.cpp
  LIBS quaven_audio_tracker_decoders quaven_audio_fixtures)
quaven_add_test(quaven_audio_queued_output_test GROUP quaven_audio_tests
  SOURCES ${_qa_tests}/queued_output_test.cpp
  LIBS quaven_audio_core)
