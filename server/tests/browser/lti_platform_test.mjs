// The test platform on its own, without the server: its auth endpoint's checks of the tool's
// redirect, the id_tokens it makes (each fault the intended one, read back by decoding and by
// jose against its key set), its token endpoint verifying assertions against a tool's key set
// (here a throwaway key pair served on 127.0.0.1), its scores endpoint and the registration file.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  SignJWT, createLocalJWKSet, createRemoteJWKSet, exportJWK, exportSPKI, generateKeyPair, importJWK, jwtVerify,
} from 'jose';
import { CLAIM, FAULTS, SCOPE, startPlatform, writeRegistrations } from './lti_platform.mjs';

let platform, tool, toolKey, strayKey;
const ANN = { sub: 'u-ann-7f3a', given_name: 'Ann', family_name: 'Archer' };
const COURSE = { id: 'mkt-301', title: 'Marketing Management 301' };

// A tool's key set on 127.0.0.1, as the server serves its own.
async function startToolKeySet() {
  toolKey = await generateKeyPair('RS256', { extractable: true });
  strayKey = await generateKeyPair('RS256', { extractable: true });
  const jwk = { ...(await exportJWK(toolKey.publicKey)), kid: 'tool-1', alg: 'RS256', use: 'sig' };
  const server = http.createServer((req, res) => {
    if (req.url !== '/lti/jwks') { res.writeHead(404); return res.end(); }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ keys: [jwk] }));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

before(async () => {
  tool = await startToolKeySet();
  platform = await startPlatform({ toolOrigin: tool.origin });
});
after(async () => {
  await platform.close();
  tool.server.close();
});

const b64json = (part) => JSON.parse(Buffer.from(part, 'base64url').toString('utf8'));
const decode = (token) => {
  const [h, p, s] = token.split('.');
  return { header: b64json(h), claims: b64json(p), signature: s };
};

// The auth request a tool makes after the login the course page starts.
function authParams(login, overrides = {}) {
  const p = {
    scope: 'openid', response_type: 'id_token', response_mode: 'form_post', prompt: 'none',
    client_id: login.client_id, redirect_uri: platform.tool.launch, login_hint: login.login_hint,
    lti_message_hint: login.lti_message_hint, state: crypto.randomBytes(24).toString('base64url'),
    nonce: crypto.randomBytes(24).toString('base64url'), ...overrides,
  };
  for (const [k, v] of Object.entries(p)) if (v === undefined) delete p[k];
  return p;
}

// The login parameters the course page's frame starts the tool's login with.
async function courseLogin(launchSetup) {
  const { id, url } = platform.coursePage(launchSetup);
  const res = await fetch(url);
  assert.equal(res.status, 200);
  const html = await res.text();
  if ((launchSetup.initiation || 'get') === 'get') {
    const src = /<iframe [^>]*src="([^"]+)"/.exec(html)[1].replace(/&#38;/g, '&');
    const u = new URL(src);
    assert.equal(u.origin + u.pathname, platform.tool.login);
    return { id, ...Object.fromEntries(u.searchParams) };
  }
  const form = /<form id="initiate" method="post" target="tool" action="([^"]+)">(.*?)<\/form>/.exec(html);
  assert.equal(form[1], platform.tool.login);
  const fields = Object.fromEntries([...form[2].matchAll(/name="([^"]+)" value="([^"]*)"/g)].map((m) => [m[1], m[2]]));
  return { id, ...fields };
}

// The auth endpoint's answer: the form's action and fields, or the status and text.
async function auth(params, method = 'GET') {
  const res = method === 'GET'
    ? await fetch(platform.urls.auth + '?' + new URLSearchParams(params))
    : await fetch(platform.urls.auth, { method: 'POST', body: new URLSearchParams(params) });
  const text = await res.text();
  const form = /<form id="launch" method="post" action="([^"]+)">(.*?)<\/form>/.exec(text);
  const fields = form ? Object.fromEntries([...form[2].matchAll(/name="([^"]+)" value="([^"]*)"/g)]
    .map((m) => [m[1], m[2].replace(/&#(\d+);/g, (_, c) => String.fromCharCode(c))])) : null;
  return { status: res.status, text, action: form && form[1], fields };
}

describe('the login and the auth endpoint', () => {
  test('the course page starts the login with the six parameters, by GET or by a posted form', async () => {
    for (const initiation of ['get', 'post']) {
      const login = await courseLogin({ user: ANN, course: COURSE, initiation });
      assert.deepEqual(Object.keys(login).sort(),
                       ['client_id', 'id', 'iss', 'login_hint', 'lti_deployment_id', 'lti_message_hint',
                        'target_link_uri']);
      assert.equal(login.iss, platform.issuer);
      assert.equal(login.login_hint, ANN.sub);
      assert.equal(login.lti_message_hint, login.id);
      assert.equal(login.client_id, 'npsuite-class');
      assert.equal(login.lti_deployment_id, 'deployment-1');
      assert.equal(login.target_link_uri, tool.origin + '/lti/launch');
    }
  });

  test('a right request is answered with a form posting a signed id_token and the state to the tool', async () => {
    const login = await courseLogin({ user: ANN, course: COURSE, program: 'conlab', link: 'ex-2' });
    for (const method of ['GET', 'POST']) {
      const params = authParams(login);
      const a = await auth(params, method);
      assert.equal(a.status, 200, a.text);
      assert.equal(a.action, tool.origin + '/lti/launch');
      assert.deepEqual(Object.keys(a.fields), ['id_token', 'state']);
      assert.equal(a.fields.state, params.state);
      const jwks = createRemoteJWKSet(new URL(platform.urls.jwks));
      const { payload: c, protectedHeader } = await jwtVerify(a.fields.id_token, jwks, {
        algorithms: ['RS256'], issuer: platform.issuer, audience: 'npsuite-class',
      });
      assert.equal(protectedHeader.kid, 'platform-key-1');
      assert.equal(c.sub, ANN.sub);
      assert.equal(c.nonce, params.nonce);
      assert.equal(c.name, 'Ann Archer');
      assert.equal(c.given_name, 'Ann');
      assert.equal(c.family_name, 'Archer');
      assert.ok(c.exp > Date.now() / 1000 && c.iat <= Date.now() / 1000 + 1);
      assert.equal(c[CLAIM.messageType], 'LtiResourceLinkRequest');
      assert.equal(c[CLAIM.version], '1.3.0');
      assert.equal(c[CLAIM.deploymentId], 'deployment-1');
      assert.deepEqual(c[CLAIM.roles], ['http://purl.imsglobal.org/vocab/lis/v2/membership#Learner',
                                        'http://purl.imsglobal.org/vocab/lis/v2/institution/person#Student']);
      assert.equal(c[CLAIM.context].id, COURSE.id);
      assert.equal(c[CLAIM.context].title, COURSE.title);
      assert.equal(c[CLAIM.resourceLink].id, 'ex-2');
      assert.deepEqual(c[CLAIM.custom], { program: 'conlab' });
      assert.ok(c[CLAIM.ags].scope.includes(SCOPE.score));
      assert.equal(c[CLAIM.ags].lineitem, platform.lineItemUrl(COURSE.id, 'ex-2'));
      assert.match(c[CLAIM.nrps].context_memberships_url, /^http:\/\/localhost:\d+\/services\/mkt-301\/memberships$/);
    }
  });

  test('an Instructor\'s token names the role; a link without program or line item has neither', async () => {
    const login = await courseLogin({ user: ANN, course: COURSE, role: 'Instructor', ags: false });
    const { claims } = decode((await auth(authParams(login))).fields.id_token);
    assert.ok(claims[CLAIM.roles].includes('http://purl.imsglobal.org/vocab/lis/v2/membership#Instructor'));
    assert.ok(!claims[CLAIM.roles].some((r) => r.endsWith('#Learner')));
    assert.equal(claims[CLAIM.custom], undefined);
    assert.equal(claims[CLAIM.ags], undefined);
  });

  test('each wrong or missing parameter of the tool\'s redirect is refused with its name', async () => {
    const login = await courseLogin({ user: ANN, course: COURSE });
    const cases = [
      [{ scope: 'openid profile' }, 'scope'], [{ scope: undefined }, 'scope'],
      [{ response_type: 'code' }, 'response_type'], [{ response_mode: 'query' }, 'response_mode'],
      [{ prompt: undefined }, 'prompt'], [{ client_id: 'another-tool' }, 'client_id'],
      [{ redirect_uri: tool.origin + '/elsewhere' }, 'redirect_uri'], [{ login_hint: 'u-bo' }, 'login_hint'],
      [{ lti_message_hint: 'nothing' }, 'lti_message_hint'], [{ state: undefined }, 'state'],
      [{ nonce: 'short' }, 'nonce'],
    ];
    for (const [overrides, name] of cases) {
      const a = await auth(authParams(login, overrides));
      assert.equal(a.status, 400, JSON.stringify(overrides));
      assert.equal(a.fields, null);
      assert.match(a.text, new RegExp(`\\b${name}\\b`), JSON.stringify(overrides));
    }
    // A state or nonce of an earlier login is not fresh.
    const first = authParams(login);
    assert.equal((await auth(first)).status, 200);
    for (const k of ['state', 'nonce']) {
      const again = await auth(authParams(login, { [k]: first[k] }));
      assert.equal(again.status, 400);
      assert.match(again.text, new RegExp(`${k} .* earlier login`));
    }
  });
});

describe('the faults', () => {
  // The faulty launch's form, after the auth request a tool makes for it.
  async function faulty(fault, extra = {}) {
    const login = await courseLogin({ user: ANN, course: COURSE, program: 'conlab', fault, ...extra });
    const params = authParams(login);
    const a = await auth(params);
    assert.equal(a.status, 200, a.text);
    return { ...a, params, login, ...(a.fields && a.fields.id_token ? decode(a.fields.id_token) : {}) };
  }
  const platformKeys = async () => createLocalJWKSet(await (await fetch(platform.urls.jwks)).json());
  const verifies = async (token, checks = {}) =>
    jwtVerify(token, await platformKeys(), { algorithms: ['RS256'], ...checks });

  test('the signing faults: a key not in the set, alg none, HS256 keyed with the public key', async () => {
    const set = (await (await fetch(platform.urls.jwks)).json()).keys;
    assert.deepEqual(set.map((k) => [k.kid, k.kty, k.alg]), [['platform-key-1', 'RSA', 'RS256']]);
    assert.ok(set.every((k) => !('d' in k)), 'no private part in the key set');

    const stolen = await faulty('unknown-key');
    assert.equal(stolen.header.alg, 'RS256');
    assert.equal(stolen.header.kid, 'platform-key-stolen');
    assert.ok(!set.some((k) => k.kid === stolen.header.kid));
    await assert.rejects(verifies(stolen.fields.id_token), { code: 'ERR_JWKS_NO_MATCHING_KEY' });
    // Signed right with the wrong pair: only its key's kid is wrong.
    const wrongPublic = await importJWK(platform.wrongKey.jwk, 'RS256');
    const { payload } = await jwtVerify(stolen.fields.id_token, wrongPublic, { algorithms: ['RS256'] });
    assert.equal(payload.nonce, stolen.params.nonce);

    const none = await faulty('alg-none');
    assert.deepEqual(none.header, { alg: 'none', typ: 'JWT', kid: 'platform-key-1' });
    assert.equal(none.signature, '');
    assert.equal(none.claims.sub, ANN.sub);
    await assert.rejects(verifies(none.fields.id_token));

    // HS256 whose secret is the key set's public key as PEM: what a verifier that takes the
    // algorithm from the token and the key from the set would accept.
    const hs = await faulty('hs256-public-key');
    assert.equal(hs.header.alg, 'HS256');
    assert.equal(hs.header.kid, 'platform-key-1');
    const pem = await exportSPKI(await importJWK(set[0], 'RS256'));
    const { payload: hsClaims } = await jwtVerify(hs.fields.id_token, new TextEncoder().encode(pem),
                                                  { algorithms: ['HS256'] });
    assert.equal(hsClaims.nonce, hs.params.nonce);
    await assert.rejects(verifies(hs.fields.id_token));
  });

  test('the claims\' faults: each token verifies and differs from a right one in its one claim', async () => {
    const right = await faulty(undefined);
    const { payload: good } = await verifies(right.fields.id_token);
    const strip = (c) => { const { iat, exp, nonce, ...rest } = c; return rest; };
    const earlier = await faulty(undefined);  // a launch whose nonce is replayed
    const cases = {
      'wrong-aud': (c) => assert.equal(c.aud, 'a-tool-not-registered'),
      'wrong-iss': (c) => assert.equal(c.iss, platform.issuer + '/another-platform'),
      'expired': (c) => assert.ok(c.exp < Date.now() / 1000 - 2000 && c.iat < c.exp),
      'replayed-nonce': (c, f) => {
        assert.equal(c.nonce, earlier.params.nonce);
        assert.notEqual(c.nonce, f.params.nonce);
      },
      'unregistered-deployment': (c, f) => {
        assert.equal(c[CLAIM.deploymentId], 'deployment-not-registered');
        assert.equal(f.login.lti_deployment_id, 'deployment-not-registered');
      },
      'wrong-message-type': (c) => assert.equal(c[CLAIM.messageType], 'LtiDeepLinkingRequest'),
      'wrong-version': (c) => assert.equal(c[CLAIM.version], '1.2.0'),
      'no-sub': (c) => assert.ok(!('sub' in c)),
      'several-audiences': (c) => {
        assert.deepEqual(c.aud, ['npsuite-class', 'another-audience']);
        assert.equal(c.azp, 'npsuite-class');
      },
    };
    for (const [fault, check] of Object.entries(cases)) {
      const f = await faulty(fault, { from: earlier.login.id });
      const when = fault === 'expired' ? { currentDate: new Date(f.claims.iat * 1000) } : {};
      const { payload } = await verifies(f.fields.id_token, when);
      check(payload, f);
      if (fault !== 'replayed-nonce') assert.equal(payload.nonce, f.params.nonce, fault);
      // Every other claim as in the right token.
      const differs = Object.keys({ ...strip(good), ...strip(payload) })
        .filter((k) => JSON.stringify(strip(good)[k]) !== JSON.stringify(strip(payload)[k]));
      const expected = { 'wrong-aud': ['aud'], 'wrong-iss': ['iss'], 'unregistered-deployment': [CLAIM.deploymentId],
                         'wrong-message-type': [CLAIM.messageType], 'wrong-version': [CLAIM.version], 'no-sub': ['sub'],
                         'several-audiences': ['aud', 'azp'] }[fault] || [];
      assert.deepEqual(differs.sort(), expected.sort(), fault);
    }
    assert.ok(Object.keys(FAULTS).every((f) => f in cases || ['unknown-key', 'alg-none', 'hs256-public-key',
                                                               'no-state', 'other-state', 'hold',
                                                               'replayed-launch'].includes(f)));
  });

  test('the form\'s faults: no state, another login\'s state, a held login, a replayed post', async () => {
    const held = await faulty('hold');
    assert.equal(held.fields, null);
    assert.match(held.text, /The login waits here/);
    const noState = await faulty('no-state');
    assert.deepEqual(Object.keys(noState.fields), ['id_token']);
    const other = await faulty('other-state', { from: held.login.id });
    assert.equal(other.fields.state, held.params.state);
    assert.notEqual(other.fields.state, other.params.state);
    assert.equal(other.claims.nonce, other.params.nonce);
    const replay = await faulty('replayed-launch', { from: other.login.id });
    assert.deepEqual(replay.fields, other.fields);
  });
});

describe('the token and scores endpoints', () => {
  const assertion = async (key, overrides = {}, kid = 'tool-1') => {
    const now = Math.floor(Date.now() / 1000);
    const claims = { iss: 'npsuite-class', sub: 'npsuite-class', aud: platform.urls.token,
                     jti: crypto.randomUUID(), iat: now, exp: now + 300, ...overrides };
    for (const [k, v] of Object.entries(claims)) if (v === undefined) delete claims[k];
    return new SignJWT(claims).setProtectedHeader({ alg: 'RS256', kid }).sign(key);
  };
  const tokenRequest = async (clientAssertion, fields = {}) => {
    const res = await fetch(platform.urls.token, {
      method: 'POST',
      body: new URLSearchParams({
        grant_type: 'client_credentials',
        client_assertion_type: 'urn:ietf:params:oauth:client-assertion-type:jwt-bearer',
        client_assertion: clientAssertion, scope: SCOPE.score, ...fields,
      }),
    });
    const json = res.headers.get('content-type').startsWith('application/json');
    return { status: res.status, body: json ? await res.json() : await res.text() };
  };
  const post = (url, bearer, body, type = 'application/vnd.ims.lis.v1.score+json') => fetch(url, {
    method: 'POST', body: JSON.stringify(body),
    headers: { 'Content-Type': type, ...(bearer ? { Authorization: 'Bearer ' + bearer } : {}) },
  });
  const scoresUrl = (lineItem) => { const u = new URL(lineItem); u.pathname += '/scores'; return u.href; };
  const SCORE = { userId: ANN.sub, scoreGiven: 133.25, scoreMaximum: 150, activityProgress: 'Completed',
                  gradingProgress: 'FullyGraded', timestamp: new Date().toISOString(), comment: 'tier 2' };

  test('an assertion that verifies against the tool\'s key set gets a bearer, recorded with its kid', async () => {
    const answer = await tokenRequest(await assertion(toolKey.privateKey));
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.body.token_type, 'Bearer');
    assert.equal(answer.body.scope, SCOPE.score);
    assert.ok(answer.body.expires_in > 0);
    const grant = platform.bearers.get(answer.body.access_token);
    assert.equal(grant.kid, 'tool-1');
    assert.equal(grant.jwks, tool.origin + '/lti/jwks');
  });

  test('assertions that must not verify are refused', async () => {
    const replayed = await assertion(toolKey.privateKey);
    assert.equal((await tokenRequest(replayed)).status, 200);
    const now = Math.floor(Date.now() / 1000);
    // Each refused, for its own reason.
    const cases = [
      ['a key not in the tool\'s set', await assertion(strayKey.privateKey, {}, 'stray'), {}, /NO_MATCHING_KEY/],
      ['a stray key under the tool\'s kid', await assertion(strayKey.privateKey), {}, /SIGNATURE_VERIFICATION_FAILED/],
      ['aud not the token URL', await assertion(toolKey.privateKey, { aud: platform.issuer }), {}, /"aud"/],
      ['iss not the client', await assertion(toolKey.privateKey, { iss: 'another-tool' }), {}, /"iss"/],
      ['sub not the client', await assertion(toolKey.privateKey, { sub: 'another-tool' }), {}, /"sub"/],
      ['no jti', await assertion(toolKey.privateKey, { jti: undefined }), {}, /"jti"/],
      ['expired', await assertion(toolKey.privateKey, { iat: now - 900, exp: now - 600 }), {}, /EXPIRED/],
      ['a jti used before', replayed, {}, /jti was used before/],
      ['another grant type', await assertion(toolKey.privateKey), { grant_type: 'password' }, /unsupported_grant_type/],
      ['another assertion type', await assertion(toolKey.privateKey), { client_assertion_type: 'jwt' },
       /client_assertion_type/],
      ['a scope not offered', await assertion(toolKey.privateKey), { scope: 'openid' }, /invalid_scope/],
    ];
    for (const [what, a, fields, why] of cases) {
      const answer = await tokenRequest(a, fields);
      assert.ok(answer.status === 400 || answer.status === 401, `${what}: ${answer.status}`);
      assert.match(answer.body, why, what);
    }
  });

  test('scores: the bearer, the type and the document are checked; 503 as often as set, then taken', async () => {
    const { launch } = platform.coursePage({ user: ANN, course: COURSE, link: 'scored' });
    const url = scoresUrl(launch.lineItem);
    assert.match(url, /\/lineitems\/scored\/lineitem\/scores\?type_id=7$/);
    const bearer = (await tokenRequest(await assertion(toolKey.privateKey))).body.access_token;
    const other = (await tokenRequest(await assertion(toolKey.privateKey), { scope: SCOPE.memberships }))
      .body.access_token;
    assert.equal((await post(url, null, SCORE)).status, 401);
    assert.equal((await post(url, 'made-up', SCORE)).status, 401);
    assert.equal((await post(url, other, SCORE)).status, 401, 'a bearer for another scope');
    assert.equal((await post(url, bearer, SCORE, 'application/json')).status, 415);
    assert.equal((await post(url.replace('/scored/', '/unknown/'), bearer, SCORE)).status, 404);
    assert.equal((await post(url.replace('?type_id=7', ''), bearer, SCORE)).status, 404,
                 'the query is part of the line item');
    for (const wrong of [{ userId: undefined }, { scoreGiven: 151 }, { activityProgress: 'Done' },
                         { timestamp: 'now' }])
      assert.equal((await post(url, bearer, { ...SCORE, ...wrong })).status, 400, JSON.stringify(wrong));

    const before = platform.records.scores.length;
    platform.scoreFailures = 2;
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await post(url, bearer, SCORE)).status);
    assert.deepEqual(statuses, [503, 503, 200]);
    const taken = await platform.waitFor('scores', (s) => s.status === 200);
    assert.deepEqual(taken.score, SCORE);
    assert.equal(taken.bearer, bearer);
    assert.equal(taken.lineItem, launch.lineItem);
    assert.deepEqual(platform.records.scores.slice(before).map((s) => s.status), [503, 503, 200]);
  });

  test('the course\'s members for a bearer of the memberships scope', async () => {
    const bearer = (await tokenRequest(await assertion(toolKey.privateKey), { scope: SCOPE.memberships }))
      .body.access_token;
    const res = await fetch(`${platform.origin}/services/${COURSE.id}/memberships`,
                            { headers: { Authorization: 'Bearer ' + bearer } });
    assert.equal(res.status, 200);
    const { members } = await res.json();
    assert.ok(members.some((m) => m.user_id === ANN.sub && m.name === 'Ann Archer'));
  });
});

test('the registration file holds the platform\'s issuer, two clients and their URLs', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-platform-'));
  const file = path.join(dir, 'platforms.json');
  const second = await startPlatform({ toolOrigin: tool.origin });
  try {
    writeRegistrations(file, [platform, second]);
    const read = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(read).sort(), [platform.issuer, second.issuer].sort());
    assert.notEqual(platform.issuer, second.issuer);
    const ours = read[platform.issuer].find((c) => c.client_id === 'npsuite-class');
    assert.deepEqual(ours, {
      client_id: 'npsuite-class', auth_login_url: platform.origin + '/auth', auth_token_url: platform.origin + '/token',
      key_set_url: platform.origin + '/jwks', deployment_ids: ['deployment-1', 'deployment-2'],
      frame_origins: [platform.origin],
    });
    assert.equal(read[platform.issuer].length, 2);
    assert.match(platform.origin, /^http:\/\/localhost:\d+$/);
  } finally {
    await second.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
