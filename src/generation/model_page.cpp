/*
 * Turns the body of a model-list answer into a ModelPage, parsing without exceptions so that bytes
 * which are no JSON come back as an error text.
 */
#include "generation/model_page.hpp"

#include <nlohmann/json.hpp>

#include "generation/json_member.hpp"

namespace penwright {

std::expected<ModelPage, std::string> read_model_page(std::string_view body) {
    const nlohmann::json list = nlohmann::json::parse(body, nullptr, false);
    if (list.is_discarded()) return std::unexpected(std::string{"the list of models is no JSON"});
    const nlohmann::json* data = json_member(list, "data");
    if (data == nullptr || !data->is_array()) return std::unexpected(std::string{"the list of models has no \"data\""});
    ModelPage page;
    for (const nlohmann::json& entry : *data) {
        if (std::string id = string_member(entry, "id"); !id.empty()) page.ids.push_back(std::move(id));
    }
    const nlohmann::json* has_more = json_member(list, "has_more");
    // A "has_more" that is missing or no boolean counts as false. The type is checked first
    // because get<bool>() throws on another type.
    page.has_more = has_more != nullptr && has_more->is_boolean() && has_more->get<bool>();
    page.last_id = string_member(list, "last_id");
    return page;
}

}  // namespace penwright
