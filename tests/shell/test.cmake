# The test page is embedded by the same generator as the real page.
file(GLOB_RECURSE fixture_page_files LIST_DIRECTORIES false CONFIGURE_DEPENDS
  ${TESSARY_FIXTURE_DIST_DIR}/*)
tessary_embed_assets(fixture_assets_source ${TESSARY_FIXTURE_DIST_DIR} fixture_assets
  DEPENDS ${fixture_page_files})
target_sources(test_${name} PRIVATE ${fixture_assets_source})
target_compile_definitions(test_${name} PRIVATE
  TESSARY_FIXTURE_PAGE_DIR="${TESSARY_FIXTURE_DIST_DIR}"
  TESSARY_ASSETS_DIST_DIR="${TESSARY_ASSETS_DIST_DIR}")
