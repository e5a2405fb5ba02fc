#include "generation/anthropic/message_stream.hpp"

#include "generation/anthropic/response_extraction.hpp"
#include "generation/json_member.hpp"

namespace penwright::anthropic {

namespace {

using nlohmann::json;

long long index_of(const json& data) {
    const json* index = json_member(data, "index");
    return index != nullptr && index->is_number_integer() ? index->get<long long>() : 0;
}

// The counts of an event's "usage" member, over those known so far.
void count_usage(const json* usage, TokenUsage& counts) {
    if (usage == nullptr) return;
    if (const auto input = count_member(*usage, "input_tokens")) counts.input = input;
    if (const auto output = count_member(*usage, "output_tokens")) counts.output = output;
}

}  // namespace

void MessageStream::fail(std::string message, std::string type) {
    state_ = State::Failed;
    error_ = std::move(message);
    error_type_ = std::move(type);
}

std::string MessageStream::take(const ServerEvent& event) {
    if (state_ != State::Open) return {};
    const std::string& type = event.type;
    if (type == "message_start") {
        // Only the tokens read count here; its output count is the first token's. A
        // start that cannot be read costs the count, not the answer.
        const json data = json::parse(event.data, nullptr, false);
        const json* message = json_member(data, "message");
        const json* usage = message != nullptr ? json_member(*message, "usage") : nullptr;
        if (const auto input = usage != nullptr ? count_member(*usage, "input_tokens") : std::nullopt) {
            usage_.input = input;
        }
        return {};
    }
    if (type != "content_block_start" && type != "content_block_delta" && type != "message_delta" &&
        type != "message_stop" && type != "error") {
        return {};  // content_block_stop, ping and anything new
    }
    json data = json::parse(event.data, nullptr, false);
    if (data.is_discarded()) {
        if (type == "error") {
            fail(std::string{API_ERROR_PREFIX}.append(event.data));
        } else {
            fail(std::string{BAD_JSON_PREFIX}.append("the ").append(type).append(" event holds no JSON"));
        }
        return {};
    }

    if (type == "error") {
        const json* error = json_member(data, "error");
        const GenerationOutcome outcome = extract_answer(event.data);
        fail(outcome.is_error() ? outcome.value : std::string{API_ERROR_PREFIX}.append(event.data),
             error != nullptr ? string_member(*error, "type") : std::string{});
        if (outcome.is_error()) hint_ = outcome.hint;
    } else if (type == "content_block_start") {
        const json* block = json_member(data, "content_block");
        if (text_block_ < 0 && block != nullptr && string_member(*block, "type") == "text") {
            text_block_ = index_of(data);
            // A block may start with text of its own.
            return string_member(*block, "text");
        }
    } else if (type == "content_block_delta") {
        const json* delta = json_member(data, "delta");
        if (delta == nullptr || string_member(*delta, "type") != "text_delta") return {};
        const long long index = index_of(data);
        if (text_block_ < 0) text_block_ = index;  // a delta without its start
        if (index == text_block_) return string_member(*delta, "text");
    } else if (type == "message_delta") {
        if (const json* delta = json_member(data, "delta")) {
            if (const std::string reason = string_member(*delta, "stop_reason"); !reason.empty()) stop_reason_ = reason;
        }
        // Its output count is the running total; newer versions repeat the input one.
        count_usage(json_member(data, "usage"), usage_);
    } else if (text_block_ < 0) {  // message_stop
        fail(std::string{NO_TEXT_MESSAGE});
    } else {
        state_ = State::Finished;
    }
    return {};
}

}  // namespace penwright::anthropic
