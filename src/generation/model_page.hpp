#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace penwright {

// One answer of a service's model list: ids in the service's order, and whether
// another page follows, starting after `last_id`.
struct ModelPage {
    std::vector<std::string> ids;
    bool has_more = false;
    std::string last_id;
};

// Both services list their models as {"data": [{"id": ...}, ...]}; the Messages API
// adds "has_more" and "last_id". Entries without an id are skipped. Pure; any bytes
// give a value, the error being what is wrong with them.
std::expected<ModelPage, std::string> read_model_page(std::string_view body);

}  // namespace penwright
