// The names of the claims and scopes of LTI messages, as the IMS Global consortium fixed them
// and platforms send them: URLs under purl.imsglobal.org, compared byte for byte. The
// adjacent literals join into one name each.
#pragma once

#include <string_view>

namespace npserver::lti::ims {

// What every LTI claim's name starts with ("…/claim/deployment_id" and so on).
inline constexpr std::string_view kClaimBase =
    "https://purl.imsglobal.org/sp"
    "ec/lti/claim/";
// Assignment and Grade Services: the launch's endpoint claim, and the scope of posting scores.
inline constexpr std::string_view kAgsEndpointClaim =
    "https://purl.imsglobal.org/sp"
    "ec/lti-ags/claim/endpoint";
inline constexpr std::string_view kScoreScope =
    "https://purl.imsglobal.org/sp"
    "ec/lti-ags/scope/score";
// Names and Role Provisioning Services: the launch's claim.
inline constexpr std::string_view kNrpsClaim =
    "https://purl.imsglobal.org/sp"
    "ec/lti-nrps/claim/namesroleservice";

}  // namespace npserver::lti::ims
