/*
 * Feeds each dialect parser empty input and checks that the result still names its own tool type.
 */
#include <gtest/gtest.h>

#include "parser/dialects.hpp"

namespace tessary {
namespace {

TEST(Dialects, ToolTypes) {
    EXPECT_EQ(parse_comfyui_json("{}").tool_type, "comfyui");
    EXPECT_EQ(parse_sdwebui_parameters("").tool_type, "sdwebui");
    EXPECT_EQ(parse_novelai_comment(Json::object()).tool_type, "novelai");
}

}  // namespace
}  // namespace tessary
