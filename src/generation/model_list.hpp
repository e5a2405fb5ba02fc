#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "generation/api_config.hpp"
#include "generation/generation_outcome.hpp"

namespace penwright {

// The models the service offers (GET /v1/models for the Messages API with the usual headers and the key;
// GET <base_url>/models for an OpenAI-compatible service, Authorization: Bearer only when a key is set).
// Ids in the service's order, or the error in words with its hint, as a run's errors. Spends no tokens.
std::expected<std::vector<std::string>, ServiceError> list_models(const ApiConfig& config, const std::string& api_key,
                                                                  const std::function<bool()>& stop_requested);

}  // namespace penwright
