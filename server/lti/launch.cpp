// The launch's checks, in the order an administrator would look: the signature, whose token it
// is, its time, the login it answers, what it asks for; then the claims the tool uses.
#include "lti/launch.h"

#include <algorithm>
#include <boost/json/value.hpp>
#include <cmath>
#include <ctime>
#include <vector>

#include "lti/ims_names.h"

namespace npserver::lti {
namespace {

namespace json = boost::json;
using SystemClock = std::chrono::system_clock;

using ims::kAgsEndpointClaim;
using ims::kClaimBase;
using ims::kNrpsClaim;
using ims::kScoreScope;
constexpr std::string_view membership = "http://purl.imsglobal.org/vocab/lis/v2/membership#";
constexpr std::string_view instructorSubRole =
    "http://purl.imsglobal.org/vocab/lis/v2/membership/Instructor#";
constexpr std::string_view learnerSubRole =
    "http://purl.imsglobal.org/vocab/lis/v2/membership/Learner#";

std::string claimName(std::string_view shortName) {
    return std::string(kClaimBase) + std::string(shortName);
}

// A string claim, or none when absent or of another type.
std::optional<std::string> stringClaim(const json::object& object, std::string_view name) {
    const json::value* value = object.if_contains(name);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

// A NumericDate claim (seconds since 1970) as a time, or none when absent or not a number.
std::optional<SystemClock::time_point> timeClaim(const json::object& claims,
                                                 std::string_view name) {
    const json::value* value = claims.if_contains(name);
    if (!value) return std::nullopt;
    double seconds;
    if (value->is_int64())
        seconds = static_cast<double>(value->get_int64());
    else if (value->is_uint64())
        seconds = static_cast<double>(value->get_uint64());
    else if (value->is_double())
        seconds = value->get_double();
    else
        return std::nullopt;
    // Beyond a few thousand years either way is not a time a launch carries.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    return SystemClock::time_point(std::chrono::seconds(static_cast<int64_t>(std::floor(seconds))));
}

std::string utcText(SystemClock::time_point time) {
    std::time_t seconds = SystemClock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// The client the token is for, from iss, aud and azp (not yet verified).
const Client* clientOf(const json::object& claims, const Registrations& registrations,
                       std::string& error) {
    std::optional<std::string> issuer = stringClaim(claims, "iss");
    if (!issuer || issuer->empty()) {
        error = "The launch's token names no issuer (iss).";
        return nullptr;
    }
    if (!registrations.byIssuer.contains(*issuer)) {
        error = "The launch's token comes from the issuer (iss) " + quotedText(*issuer) +
                ", which is not registered in the platforms file.";
        return nullptr;
    }
    std::vector<std::string> audiences;
    const json::value* aud = claims.if_contains("aud");
    if (aud && aud->is_string()) audiences.emplace_back(aud->get_string());
    if (aud && aud->is_array())
        for (const json::value& entry : aud->get_array()) {
            if (!entry.is_string()) {
                audiences.clear();
                break;
            }
            audiences.emplace_back(entry.get_string());
        }
    if (audiences.empty()) {
        error = "The launch's token names no audience (aud) as a string or a list of strings.";
        return nullptr;
    }
    std::string clientId = audiences.front();
    if (const json::value* azp = claims.if_contains("azp")) {
        if (!azp->is_string()) {
            error = "The launch's authorized party (azp) is not a string.";
            return nullptr;
        }
        clientId = azp->get_string();
        if (std::find(audiences.begin(), audiences.end(), clientId) == audiences.end()) {
            error = "The launch's authorized party (azp) " + quotedText(clientId) +
                    " is not among its audiences (aud).";
            return nullptr;
        }
    } else if (audiences.size() > 1) {
        error =
            "The launch's token names several audiences (aud) and no authorized party "
            "(azp), so it does not say which client it is for; the platform must send azp.";
        return nullptr;
    }
    const Client* client = registrations.find(*issuer, clientId);
    if (!client)
        error = "The launch's token is meant for the client " + quotedText(clientId) +
                " (aud), which is not registered for " + *issuer + " in the platforms file.";
    return client;
}

// The claims the tool takes, each checked for its type.
std::string readUsedClaims(const json::object& claims, Launch& launch) {
    auto objectClaim = [&claims](std::string_view name, std::string& error) -> const json::object* {
        const json::value* value = claims.if_contains(name);
        if (!value) return nullptr;
        if (!value->is_object() && error.empty())
            error = "The launch's claim " + std::string(name) + " is not a JSON object.";
        return value->if_object();
    };
    std::string error;
    if (auto name = stringClaim(claims, "name"); name && !name->empty()) {
        launch.name = *name;
    } else {
        std::string given = stringClaim(claims, "given_name").value_or("");
        std::string family = stringClaim(claims, "family_name").value_or("");
        launch.name = given.empty() || family.empty() ? given + family : given + " " + family;
    }
    if (const json::object* context = objectClaim(claimName("context"), error)) {
        launch.contextId = stringClaim(*context, "id").value_or("");
        launch.contextTitle = stringClaim(*context, "title").value_or("");
    }
    if (const json::object* link = objectClaim(claimName("resource_link"), error))
        launch.resourceLinkId = stringClaim(*link, "id").value_or("");
    if (const json::value* roles = claims.if_contains(claimName("roles"))) {
        std::vector<std::string> names;
        if (roles->is_array())
            for (const json::value& role : roles->get_array())
                if (role.is_string()) names.emplace_back(role.get_string());
        if ((!roles->is_array() || names.size() != roles->get_array().size()) && error.empty())
            error =
                "The launch's roles (claim " + claimName("roles") + ") are not a list of strings.";
        Roles found = contextRoles(names);
        launch.learner = found.learner;
        launch.staff = found.staff;
    }
    launch.program = "menu";
    if (const json::object* custom = objectClaim(claimName("custom"), error)) {
        if (const json::value* program = custom->if_contains("program")) {
            std::string value = program->is_string() ? std::string(program->get_string()) : "";
            if (value != "menu" && value != "forecast" && value != "conlab" && error.empty())
                error = "The link's custom parameter program is " +
                        (program->is_string() ? quotedText(value) : std::string("not a text")) +
                        "; it must be menu, forecast or conlab (in the link's custom parameters "
                        "on the platform).";
            launch.program = value;
        }
    }
    if (const json::object* ags = objectClaim(kAgsEndpointClaim, error)) {
        launch.lineItem = stringClaim(*ags, "lineitem").value_or("");
        if (const json::value* scope = ags->if_contains("scope"); scope && scope->is_array())
            for (const json::value& entry : scope->get_array())
                if (entry.is_string() && entry.get_string() == kScoreScope)
                    launch.mayPostScores = true;
    }
    if (const json::object* nrps = objectClaim(kNrpsClaim, error))
        launch.membershipsUrl = stringClaim(*nrps, "context_memberships_url").value_or("");
    return error;
}

LaunchCheck refused(std::string error) { return LaunchCheck{std::nullopt, std::move(error)}; }

}  // namespace

Roles contextRoles(const std::vector<std::string>& roles) {
    Roles found;
    for (std::string_view role : roles) {
        // The simple names are the context roles' short forms.
        std::string_view name = role;
        if (role.starts_with(membership)) name = role.substr(membership.size());
        if (name == "Learner" || role.starts_with(learnerSubRole)) found.learner = true;
        if (name == "Instructor" || name == "TeachingAssistant" || name == "Administrator" ||
            role.starts_with(instructorSubRole))
            found.staff = true;
    }
    return found;
}

std::optional<KeyNeed> keyNeeded(std::string_view idToken, const Registrations& registrations,
                                 std::string& error) {
    error.clear();
    std::optional<json::object> header = peekHeader(idToken);
    std::optional<json::object> claims = peekClaims(idToken);
    if (!header || !claims) {
        error =
            "The launch's token is not a signed token in the compact form (three base64url "
            "parts of JSON objects joined by dots).";
        return std::nullopt;
    }
    const Client* client = clientOf(*claims, registrations, error);
    if (!client) return std::nullopt;
    return KeyNeed{client, stringClaim(*header, "kid").value_or("")};
}

LaunchCheck checkLaunch(std::string_view idToken, const Registrations& registrations,
                        const PublicKey& key, const LoginStates::Pending& pending, Nonces& nonces,
                        SystemClock::time_point now) {
    Verified verified = verifyRs256(idToken, key, "The launch's token");
    if (!verified.jwt) {
        if (verified.fault == Verified::Fault::Signature)
            verified.error +=
                " Check that key_set_url in the platforms file is the platform's "
                "key set.";
        return refused(verified.error);
    }
    const json::object& claims = verified.jwt->claims;
    std::string error;
    const Client* client = clientOf(claims, registrations, error);
    if (!client) return refused(error);
    Launch launch;
    launch.issuer = *stringClaim(claims, "iss");
    launch.clientId = client->clientId;

    std::optional<SystemClock::time_point> exp = timeClaim(claims, "exp");
    std::optional<SystemClock::time_point> iat = timeClaim(claims, "iat");
    if (!exp) return refused("The launch's token has no expiry time (exp) as a number.");
    if (!iat) return refused("The launch's token has no issue time (iat) as a number.");
    const std::string clocks = "; this server's clock reads " + utcText(now) +
                               ". Check the clocks of the platform and of this server.";
    if (now > *exp + launchLeeway)
        return refused("The launch's token expired at " + utcText(*exp) + clocks);
    if (*iat > now + launchLeeway)
        return refused("The launch's token was issued in the future, at " + utcText(*iat) + clocks);

    std::optional<std::string> nonce = stringClaim(claims, "nonce");
    if (!nonce || nonce->empty()) return refused("The launch's token has no nonce.");
    if (*nonce != pending.nonce)
        return refused(
            "The launch's nonce is not the one of the login that started it; start "
            "the launch again from the platform.");
    if (pending.issuer != launch.issuer || pending.clientId != launch.clientId)
        return refused("The launch comes from client " + quotedText(launch.clientId) + " of " +
                       quotedText(launch.issuer) + ", but its login was for client " +
                       quotedText(pending.clientId) + " of " + quotedText(pending.issuer) +
                       "; start the launch again from the platform.");

    std::optional<std::string> deployment = stringClaim(claims, claimName("deployment_id"));
    if (!deployment || deployment->empty())
        return refused("The launch's token names no deployment id (claim " +
                       claimName("deployment_id") + ").");
    if (std::find(client->deploymentIds.begin(), client->deploymentIds.end(), *deployment) ==
        client->deploymentIds.end())
        return refused("The deployment id " + quotedText(*deployment) +
                       " is not registered for client " + quotedText(client->clientId) + " of " +
                       launch.issuer + " in the platforms file.");
    launch.deploymentId = *deployment;

    std::optional<std::string> type = stringClaim(claims, claimName("message_type"));
    if (type != "LtiResourceLinkRequest")
        return refused("The launch's message type is " + (type ? quotedText(*type) : "missing") +
                       "; this tool takes LtiResourceLinkRequest only.");
    std::optional<std::string> version = stringClaim(claims, claimName("version"));
    if (version != "1.3.0")
        return refused("The launch's LTI version is " +
                       (version ? quotedText(*version) : "missing") +
                       "; this tool takes 1.3.0 only.");
    std::optional<std::string> subject = stringClaim(claims, "sub");
    if (!subject || subject->empty())
        return refused(
            "The launch's token names no user (sub); this tool takes no anonymous "
            "launches.");
    launch.subject = *subject;

    error = readUsedClaims(claims, launch);
    if (!error.empty()) return refused(error);
    // Last, so that only a launch that passed every check uses its nonce up.
    if (!nonces.use(*nonce, *exp, now))
        return refused(
            "The launch's nonce has been used before: the launch was replayed. Start "
            "it again from the platform.");
    return LaunchCheck{std::move(launch), {}};
}

}  // namespace npserver::lti
