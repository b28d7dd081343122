#pragma once
#include <memory>
#include <nlohmann/json.hpp>

namespace stavora {

// The signed-in user's record: one shared object that every page of a family holds,
// so a change made by one page (elapsed_time, last_signed_in) is seen by all.
using Json = nlohmann::ordered_json;
using UserRecord = std::shared_ptr<Json>;

inline UserRecord make_record(Json j = Json::object()) {
    return std::make_shared<Json>(std::move(j));
}

}  // namespace stavora
