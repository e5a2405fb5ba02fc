#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "generation/generation_outcome.hpp"

namespace penwright {

// The models the chosen service offers, as Settings shows them; filled on a worker
// thread (writing_service_section.hpp).
struct ModelChoices {
    std::vector<std::string> ids;      // in the service's order
    std::optional<std::string> error;  // why the last list could not be had
    bool loading = false;
    bool listed = false;          // a list arrived for the current service and address
    std::uint64_t requested = 0;  // the number of the list awaited; answers to older ones are dropped
};

// A list as the worker hands it back.
struct ModelListResult {
    std::uint64_t request = 0;
    std::expected<std::vector<std::string>, ServiceError> models;
};

}  // namespace penwright
