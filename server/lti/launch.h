// The launch: the platform's id_token checked claim by claim, and what the tool takes from it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lti/jose.h"
#include "lti/login.h"
#include "lti/registration.h"

namespace npserver::lti {

struct Launch {
    std::string issuer, clientId, deploymentId, subject;
    std::string name;  // name, else given_name and family_name; empty when the token has none
    std::string contextId, contextTitle, resourceLinkId;
    bool learner = false;        // a Learner of the context
    bool staff = false;          // its Instructor, TeachingAssistant or Administrator
    std::string program;         // custom "program": menu, forecast or conlab ("menu" when absent)
    std::string lineItem;        // AGS line item URL, when the claim has one
    bool mayPostScores = false;  // AGS scope .../scope/score present
    std::string membershipsUrl;  // NRPS, when offered
};

// How far the platform's clock may be from ours for exp and iat.
inline constexpr std::chrono::seconds launchLeeway{60};

// What key the token needs: its platform's client (for the key set URL) and kid (may be empty).
struct KeyNeed {
    const Client* client;
    std::string kid;
};
// Reads iss/aud/azp from the unverified token to find its client; the error when none.
std::optional<KeyNeed> keyNeeded(std::string_view idToken, const Registrations& registrations,
                                 std::string& error);

struct LaunchCheck {
    std::optional<Launch> launch;
    std::string error;  // words an administrator can act on
};
// Every check passed, or the first that failed: RS256 with key, iss, aud and azp, exp and iat,
// the pending login's nonce (used once, in nonces), issuer and client, the deployment, the
// message type and version, sub; then the claims the tool uses, each of the right type.
LaunchCheck checkLaunch(std::string_view idToken, const Registrations& registrations,
                        const PublicKey& key, const LoginStates::Pending& pending, Nonces& nonces,
                        std::chrono::system_clock::time_point now);

// The roles claim's words for the tool: learner and staff of the context.
struct Roles {
    bool learner = false, staff = false;
};
Roles contextRoles(const std::vector<std::string>& roles);

}  // namespace npserver::lti
