# The page's build output compressed into the program.
#
# frontend/ is built with Vite (npm ci when package.json or the lockfile
# changed, the build when any page source changed) into frontend/dist, and the
# host tool tessary-embed-assets compresses every file of it with Brotli into a
# generated source that defines the asset table. Without frontend/ the small
# fixture page of the tests stands in, so the program still builds.

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_executable(tessary-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed-assets/embed_assets.cpp)
target_link_libraries(tessary-embed-assets PRIVATE PkgConfig::BROTLI)

# tessary_embed_assets(<out-var> <dist-dir> <function-name> DEPENDS <files...>)
# Generates a source defining `const AssetTable& tessary::shell::<function-name>()`
# over every file of <dist-dir> and stores its path in <out-var>.
function(tessary_embed_assets out_var dist_dir function_name)
  cmake_parse_arguments(E "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/generated/${function_name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND tessary-embed-assets ${dist_dir} ${out} ${function_name}
    DEPENDS tessary-embed-assets ${E_DEPENDS}
    COMMENT "Embedding ${dist_dir}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

set(TESSARY_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(TESSARY_FIXTURE_DIST_DIR ${CMAKE_SOURCE_DIR}/tests/shell/data/page)

# Checked at every build, so frontend/ appearing later reconfigures the tree.
file(GLOB frontend_manifest CONFIGURE_DEPENDS ${TESSARY_FRONTEND_DIR}/package.json)
if(frontend_manifest)
  find_program(NPM npm REQUIRED)
  set(TESSARY_ASSETS_DIST_DIR ${TESSARY_FRONTEND_DIR}/dist)
  set(stamp_dir ${CMAKE_BINARY_DIR}/frontend)

  # npm ci writes node_modules/.package-lock.json, so a deleted node_modules/
  # is installed again too.
  set(npm_ci_mark ${TESSARY_FRONTEND_DIR}/node_modules/.package-lock.json)
  add_custom_command(OUTPUT ${npm_ci_mark}
    COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_ci_mark}
    WORKING_DIRECTORY ${TESSARY_FRONTEND_DIR}
    DEPENDS ${TESSARY_FRONTEND_DIR}/package.json ${TESSARY_FRONTEND_DIR}/package-lock.json
    COMMENT "npm ci in frontend/"
    VERBATIM)

  # Page sources: the top-level files and everything under src/ and public/
  # (node_modules/ and dist/ are outputs, never inputs).
  file(GLOB frontend_top LIST_DIRECTORIES false CONFIGURE_DEPENDS ${TESSARY_FRONTEND_DIR}/*)
  file(GLOB_RECURSE frontend_tree LIST_DIRECTORIES false CONFIGURE_DEPENDS
    ${TESSARY_FRONTEND_DIR}/src/* ${TESSARY_FRONTEND_DIR}/public/*)
  add_custom_command(OUTPUT ${stamp_dir}/vite-build.stamp
    COMMAND ${NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp_dir}/vite-build.stamp
    WORKING_DIRECTORY ${TESSARY_FRONTEND_DIR}
    DEPENDS ${npm_ci_mark} ${frontend_top} ${frontend_tree}
    COMMENT "Building the page (frontend/dist)"
    VERBATIM)
  set(assets_depends ${stamp_dir}/vite-build.stamp)
else()
  set(TESSARY_ASSETS_DIST_DIR ${TESSARY_FIXTURE_DIST_DIR})
  file(GLOB_RECURSE assets_depends LIST_DIRECTORIES false CONFIGURE_DEPENDS
    ${TESSARY_FIXTURE_DIST_DIR}/*)
endif()

tessary_embed_assets(TESSARY_EMBEDDED_ASSETS_SOURCE ${TESSARY_ASSETS_DIST_DIR} embedded_assets
  DEPENDS ${assets_depends})
