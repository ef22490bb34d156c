# The recording router on the process-wide pipeline. The pipeline builds on the recording store, so
# this piece sits in a library of its own, defined once the pipeline's target exists, and the
# application router links it.
# The folder is captured now: a deferred call sees the variables of its own time.
cmake_language(EVAL CODE "cmake_language(DEFER CALL pz_recordings_pipeline_routes [[${CMAKE_CURRENT_LIST_DIR}]])")
function(pz_recordings_pipeline_routes dir)
  if(NOT TARGET pz_api_jobs_pipeline)
    return()
  endif()
  add_library(pz_api_recordings_pipeline STATIC ${dir}/pipeline.cpp)
  target_link_libraries(pz_api_recordings_pipeline PUBLIC pz_api_recordings pz_api_jobs_pipeline)
  if(TARGET pz_api_app)
    target_link_libraries(pz_api_app PUBLIC pz_api_recordings_pipeline)
  endif()
endfunction()

# The same routes through the api-call tool, one process per request. The tool is defined after
# this folder, so the test is added once the whole tree is read.
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL pz_recordings_api_call_test [[${CMAKE_CURRENT_LIST_DIR}]])")
function(pz_recordings_api_call_test dir)
  if(TARGET api-call AND TARGET pz_api_recordings_pipeline)
    pz_test(api_recordings_call_test SOURCES ${dir}/api_call_test.cpp LIBS pz_api_recordings)
    add_dependencies(api_recordings_call_test api-call)
    target_compile_definitions(api_recordings_call_test PRIVATE PZ_API_CALL="$<TARGET_FILE:api-call>")
  endif()
endfunction()
