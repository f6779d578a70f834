// A learning platform for the launch tests, written apart from the server: its own HTTP server
// (node:http) on `localhost`, so that it is another site than the tool on 127.0.0.1, and the npm
// package `jose` for every token it signs or verifies. It offers
// - its key set (RS256 keys with kid) and a second key pair that is not in it;
// - course pages that frame the tool and start its third-party initiated login;
// - the OIDC auth endpoint, which checks the tool's redirect and answers a form that posts the
//   id_token and state to the tool's launch URL, with the faults the refused launches need;
// - the token endpoint (client credentials with a JWT assertion, verified against the tool's
//   key set) and the line items' scores endpoints, which record what they are sent;
// - the registration file the server reads (--lti-platforms).
// Everything it is sent and answers is kept in `records`; `waitFor` resolves on a record.
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { EventEmitter } from 'node:events';
import {
  SignJWT, createRemoteJWKSet, exportJWK, exportSPKI, generateKeyPair, jwtVerify,
} from 'jose';

// The IMS names of claims and scopes, as platforms send them.
const IMS = 'https://purl.imsglobal.org/' + 'sp' + 'ec/';
const LTI = `${IMS}lti/claim/`;
export const CLAIM = {
  messageType: LTI + 'message_type',
  version: LTI + 'version',
  deploymentId: LTI + 'deployment_id',
  targetLinkUri: LTI + 'target_link_uri',
  resourceLink: LTI + 'resource_link',
  roles: LTI + 'roles',
  context: LTI + 'context',
  custom: LTI + 'custom',
  toolPlatform: LTI + 'tool_platform',
  launchPresentation: LTI + 'launch_presentation',
  ags: `${IMS}lti-ags/claim/endpoint`,
  nrps: `${IMS}lti-nrps/claim/namesroleservice`,
};
export const SCOPE = {
  score: `${IMS}lti-ags/scope/score`,
  lineItem: `${IMS}lti-ags/scope/lineitem`,
  resultRead: `${IMS}lti-ags/scope/result.readonly`,
  memberships: `${IMS}lti-nrps/scope/contextmembership.readonly`,
};
const ROLES = {
  Learner: ['http://purl.imsglobal.org/vocab/lis/v2/membership#Learner',
            'http://purl.imsglobal.org/vocab/lis/v2/institution/person#Student'],
  Instructor: ['http://purl.imsglobal.org/vocab/lis/v2/membership#Instructor',
               'http://purl.imsglobal.org/vocab/lis/v2/institution/person#Faculty'],
  TeachingAssistant: ['http://purl.imsglobal.org/vocab/lis/v2/membership/Instructor#TeachingAssistant'],
  Administrator: ['http://purl.imsglobal.org/vocab/lis/v2/membership#Administrator',
                  'http://purl.imsglobal.org/vocab/lis/v2/institution/person#Administrator'],
};
const SCORE_TYPE = 'application/vnd.ims.lis.v1.score+json';
const ASSERTION_TYPE = 'urn:ietf:params:oauth:client-assertion-type:jwt-bearer';

// The faults a launch can carry: each makes a launch the tool must refuse. Claims' faults change
// the id_token's claims; `sign` faults change how it is signed; form faults change what the
// auth endpoint's form posts. `from` names the launch whose state or nonce is reused.
export const FAULTS = {
  'unknown-key': { sign: 'wrong-key' },                 // a key pair that is not in the key set
  'alg-none': { sign: 'none' },                         // alg "none", no signature
  'hs256-public-key': { sign: 'hs256' },                // HMAC keyed with the public key's PEM
  'wrong-aud': { claims: (c) => { c.aud = 'a-tool-not-registered'; } },
  'wrong-iss': { claims: (c, p) => { c.iss = p.issuer + '/another-platform'; } },
  'expired': { claims: (c) => { c.iat -= 3600; c.exp = c.iat + 600; } },  // ended 50 minutes ago
  'replayed-nonce': { claims: (c, p, launch) => { c.nonce = p.launch(launch.from).nonce; } },
  'unregistered-deployment': { deployment: 'deployment-not-registered' },
  'wrong-message-type': { claims: (c) => { c[CLAIM.messageType] = 'LtiDeepLinkingRequest'; } },
  'wrong-version': { claims: (c) => { c[CLAIM.version] = '1.2.0'; } },
  'no-sub': { claims: (c) => { delete c.sub; } },
  'no-state': { form: 'no-state' },
  'other-state': { form: 'other-state' },               // the state of another login
  'hold': { form: 'hold' },                             // no post at all: the login stays pending
  'replayed-launch': { form: 'replay' },                // another launch's id_token and state, as posted
  // Not a fault: several audiences, the tool's client named in azp.
  'several-audiences': { claims: (c, p) => { c.aud = [c.aud, 'another-audience']; c.azp = p.clientId; } },
};

const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);
const b64url = (data) => Buffer.from(data).toString('base64url');

// A compact JWS put together by hand (for the algorithms jose will not sign with).
export function handMadeJws(header, claims, sign) {
  const input = b64url(JSON.stringify(header)) + '.' + b64url(JSON.stringify(claims));
  return input + '.' + (sign ? sign(input) : '');
}

async function readBody(req, limit = 1 << 20) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw new Error('body too long');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString('utf8');
}

async function newKey(kid) {
  const { publicKey, privateKey } = await generateKeyPair('RS256', { modulusLength: 2048, extractable: true });
  const jwk = { ...(await exportJWK(publicKey)), kid, alg: 'RS256', use: 'sig' };
  return { kid, publicKey, privateKey, jwk, spki: await exportSPKI(publicKey) };
}

export class Platform extends EventEmitter {
  constructor() {
    super();
    this.clientId = 'npsuite-class';
    this.deploymentId = 'deployment-1';
    this.title = 'Test LMS';
    // What the platform was sent and what it answered, by kind.
    this.records = { logins: [], auth: [], idTokens: [], tokens: [], scores: [], memberships: [], refusals: [] };
    this.launches = new Map();   // lti_message_hint -> launch
    this.bearers = new Map();    // access token -> what it was issued for
    this.usedJtis = new Set();
    this.scoreFailures = 0;      // answer this many score posts with 503 first
    this.tool = null;
  }

  // Starts on localhost (IPv4, and IPv6's loopback on the same port where there is one).
  async start({ toolOrigin } = {}) {
    this.signing = await newKey('platform-key-1');
    this.keySet = [this.signing];
    this.wrongKey = await newKey('platform-key-stolen');
    const handler = (req, res) => this.handle(req, res).catch((e) => {
      this.refuse(res, 500, 'internal', String(e && e.stack || e));
    });
    this.servers = [http.createServer(handler)];
    await new Promise((resolve, reject) => {
      this.servers[0].once('error', reject).listen(0, '127.0.0.1', resolve);
    });
    const port = this.servers[0].address().port;
    const v6 = http.createServer(handler);
    await new Promise((resolve) => {
      v6.once('error', () => resolve()).listen(port, '::1', () => { this.servers.push(v6); resolve(); });
    });
    this.origin = `http://localhost:${port}`;
    this.issuer = this.origin;
    this.urls = {
      auth: this.origin + '/auth', token: this.origin + '/token', jwks: this.origin + '/jwks',
    };
    if (toolOrigin) this.setTool(toolOrigin);
    return this;
  }

  async close() {
    await Promise.all(this.servers.map((s) => new Promise((r) => { s.closeAllConnections(); s.close(r); })));
  }

  // The tool's origin (http://127.0.0.1:PORT) and, from it, its launch and key set URLs.
  setTool(origin, { jwksPath = '/lti/jwks', loginPath = '/lti/login', launchPath = '/lti/launch' } = {}) {
    this.tool = { origin, login: origin + loginPath, launch: origin + launchPath, jwks: origin + jwksPath };
    this.toolKeySet = createRemoteJWKSet(new URL(this.tool.jwks), { cooldownDuration: 0, timeoutDuration: 5000 });
  }

  // This platform's entries of the registration file: a client of another tool first, then ours.
  registration() {
    const client = (clientId, deploymentIds) => ({
      client_id: clientId, auth_login_url: this.urls.auth, auth_token_url: this.urls.token,
      key_set_url: this.urls.jwks, deployment_ids: deploymentIds, frame_origins: [this.origin],
    });
    return { [this.issuer]: [client('another-tool', ['deployment-of-another-tool']),
                             client(this.clientId, [this.deploymentId, 'deployment-2'])] };
  }

  // A launch to make: who, in which course, by which link, with which fault. Returns the URL of
  // the course page that frames the tool and starts the login.
  // user: {sub, given_name, family_name, name?}; course: {id, title}; role: Learner, Instructor,
  // TeachingAssistant or Administrator (of the course); program: the custom parameter (none when
  // undefined); link: the resource link's id; ags: false for a link without a line item;
  // initiation: 'get' or 'post'; fault: one of FAULTS, from: the launch it reuses a part of.
  coursePage({ user, course, role = 'Learner', program, link = 'conlab-assignment', fault, from,
               ags = true, initiation = 'get' }) {
    if (fault && !FAULTS[fault]) throw new Error('no such fault: ' + fault);
    const id = crypto.randomBytes(9).toString('base64url');
    const launch = {
      id, user, course, role, program, link, fault, from, ags, initiation,
      deploymentId: (fault && FAULTS[fault].deployment) || this.deploymentId,
      lineItem: ags ? this.lineItemUrl(course.id, link) : undefined,
    };
    this.launches.set(id, launch);
    return { id, url: `${this.origin}/course?launch=${id}`, launch };
  }

  launch(id) {
    const l = this.launches.get(id);
    if (!l) throw new Error('no launch ' + id);
    return l;
  }

  // A line item URL as platforms make them: a path of their own and a query string, so that the
  // scores URL is the path with "/scores" added, before the query.
  lineItemUrl(courseId, link) {
    const [c, l] = [courseId, link].map(encodeURIComponent);
    return `${this.origin}/services/${c}/lineitems/${l}/lineitem?type_id=7`;
  }

  // The id_token's claims for a launch, before any fault.
  claimsFor(launch, nonce) {
    const now = Math.floor(Date.now() / 1000);
    const { user, course } = launch;
    const claims = {
      iss: this.issuer, aud: this.clientId, sub: user.sub, iat: now, exp: now + 300, nonce,
      given_name: user.given_name, family_name: user.family_name,
      name: user.name ?? [user.given_name, user.family_name].filter(Boolean).join(' '),
      email: `${user.sub}@students.example`,
      [CLAIM.messageType]: 'LtiResourceLinkRequest',
      [CLAIM.version]: '1.3.0',
      [CLAIM.deploymentId]: launch.deploymentId,
      [CLAIM.targetLinkUri]: this.tool.launch,
      [CLAIM.resourceLink]: { id: launch.link, title: `${launch.program || 'menu'} (${launch.link})` },
      [CLAIM.roles]: ROLES[launch.role],
      [CLAIM.context]: { id: course.id, label: course.id, title: course.title,
                         type: ['http://purl.imsglobal.org/vocab/lis/v2/course#CourseOffering'] },
      [CLAIM.toolPlatform]: { guid: 'test-lms-' + this.origin, name: this.title, product_family_code: 'test-lms' },
      [CLAIM.launchPresentation]: { document_target: 'iframe', return_url: `${this.origin}/course?done` },
      [CLAIM.nrps]: { context_memberships_url: `${this.origin}/services/${encodeURIComponent(course.id)}/memberships`,
                      service_versions: ['2.0'] },
    };
    if (launch.program !== undefined) claims[CLAIM.custom] = { program: launch.program };
    if (launch.ags) {
      claims[CLAIM.ags] = {
        scope: [SCOPE.lineItem, SCOPE.resultRead, SCOPE.score],
        lineitems: `${this.origin}/services/${encodeURIComponent(course.id)}/lineitems?type_id=7`,
        lineitem: launch.lineItem,
      };
    }
    return claims;
  }

  // The id_token of a launch, with its fault.
  async idToken(launch, nonce) {
    const fault = launch.fault ? FAULTS[launch.fault] : {};
    const claims = this.claimsFor(launch, nonce);
    if (fault.claims) fault.claims(claims, this, launch);
    let token;
    if (fault.sign === 'none') {
      token = handMadeJws({ alg: 'none', typ: 'JWT', kid: this.signing.kid }, claims);
    } else if (fault.sign === 'hs256') {
      // The public key (as the key set's PEM) taken for an HMAC secret: a verifier that lets the
      // token choose its algorithm would check this with the key it holds.
      token = handMadeJws({ alg: 'HS256', typ: 'JWT', kid: this.signing.kid }, claims,
                          (input) => crypto.createHmac('sha256', this.signing.spki).update(input).digest('base64url'));
    } else {
      const key = fault.sign === 'wrong-key' ? this.wrongKey : this.signing;
      token = await new SignJWT(claims).setProtectedHeader({ alg: 'RS256', typ: 'JWT', kid: key.kid })
        .sign(key.privateKey);
    }
    this.record('idTokens', { launch: launch.id, fault: launch.fault, claims, token });
    return token;
  }

  record(kind, entry) {
    entry.at = Date.now();
    this.records[kind].push(entry);
    this.emit(kind, entry);
    return entry;
  }

  refuse(res, status, kind, message) {
    this.record('refusals', { kind, status, message });
    if (!res.headersSent) res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(message + '\n');
  }

  json(res, status, body, type = 'application/json') {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    res.end(JSON.stringify(body));
  }

  html(res, body) {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">' +
            `<title>${escapeHtml(this.title)}</title></head>\n<body>${body}</body></html>\n`);
  }

  // Resolves with the first record of this kind that the predicate takes, those already kept
  // included; rejects after the time-out with what was kept.
  waitFor(kind, predicate = () => true, timeout = 30000) {
    const found = this.records[kind].find(predicate);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const listener = (entry) => {
        if (!predicate(entry)) return;
        clearTimeout(timer);
        this.off(kind, listener);
        resolve(entry);
      };
      const timer = setTimeout(() => {
        this.off(kind, listener);
        reject(new Error(`the platform was sent no matching ${kind} in ${timeout} ms; it holds ` +
                         JSON.stringify(this.records[kind].map(({ token, ...r }) => r)) +
                         '; its refusals: ' + JSON.stringify(this.records.refusals)));
      }, timeout);
      this.on(kind, listener);
    });
  }

  async handle(req, res) {
    const url = new URL(req.url, this.origin);
    const route = `${req.method} ${url.pathname}`;
    if (route === 'GET /jwks') return this.json(res, 200, { keys: this.keySet.map((k) => k.jwk) });
    if (route === 'GET /course') return this.course(res, url);
    if (url.pathname === '/auth' && (req.method === 'GET' || req.method === 'POST')) {
      const params = req.method === 'GET' ? url.searchParams : new URLSearchParams(await readBody(req));
      return this.auth(res, params);
    }
    if (route === 'POST /token') return this.token(req, res);
    if (req.method === 'POST' && /^\/services\/[^/]+\/lineitems\/[^/]+\/lineitem\/scores$/.test(url.pathname))
      return this.score(req, res, url);
    if (req.method === 'GET' && /^\/services\/[^/]+\/memberships$/.test(url.pathname))
      return this.memberships(req, res, url);
    if (route === 'GET /favicon.ico') { res.writeHead(404); return res.end(); }
    return this.refuse(res, 404, 'route', `the platform has no ${route}`);
  }

  // The course page: the tool in a frame, its login started from the frame (a link's GET, or a
  // form posted into the frame).
  course(res, url) {
    const launch = this.launches.get(url.searchParams.get('launch') || '');
    if (!launch || !this.tool) return this.refuse(res, 404, 'course', 'no such launch, or no tool set');
    const params = {
      iss: this.issuer, login_hint: launch.user.sub, target_link_uri: this.tool.launch,
      lti_message_hint: launch.id, client_id: this.clientId, lti_deployment_id: launch.deploymentId,
    };
    this.record('logins', { launch: launch.id, params });
    const frame = '<iframe id="tool" name="tool" title="The tool" width="1100" height="820" allow="autoplay"' +
      (launch.initiation === 'get'
        ? ` src="${escapeHtml(this.tool.login + '?' + new URLSearchParams(params))}">` : '>') +
      '</iframe>';
    let form = '';
    if (launch.initiation === 'post') {
      form = `<form id="initiate" method="post" target="tool" action="${escapeHtml(this.tool.login)}">` +
        Object.entries(params).map(([k, v]) => `<input type="hidden" name="${k}" value="${escapeHtml(v)}">`).join('') +
        '</form><script>document.getElementById("initiate").submit();</script>';
    }
    this.html(res, `<h1 id="course-title">${escapeHtml(launch.course.title)}</h1>\n${frame}\n${form}`);
  }

  // The OIDC auth endpoint: the tool's redirect after its login, checked, answered with a form
  // that posts the id_token and the state to the tool's launch URL.
  async auth(res, params) {
    const get = (k) => params.get(k);
    const launch = this.launches.get(get('lti_message_hint') || '');
    const entry = {
      launch: launch && launch.id, params: Object.fromEntries(params), state: get('state'), nonce: get('nonce'),
    };
    const wants = [
      ['scope', 'openid'], ['response_type', 'id_token'], ['response_mode', 'form_post'], ['prompt', 'none'],
      ['client_id', this.clientId], ['redirect_uri', this.tool && this.tool.launch],
      ['login_hint', launch && launch.user.sub],
    ];
    const wrong = [];
    if (!launch) wrong.push('lti_message_hint names no launch of this platform');
    for (const [k, v] of wants)
      if (get(k) !== v) wrong.push(`${k} is ${JSON.stringify(get(k))}, not ${JSON.stringify(v)}`);
    for (const k of ['state', 'nonce']) {
      const v = get(k) || '';
      // Unguessable: at least 128 bits as base64url or hex, never one seen before.
      if (!/^[A-Za-z0-9_-]{22,}$/.test(v)) wrong.push(`${k} ${JSON.stringify(v)} is not a long random value`);
      else if (this.records.auth.some((a) => a[k] === v)) wrong.push(`${k} ${v} was used by an earlier login`);
    }
    this.record('auth', { ...entry, wrong });
    if (wrong.length) return this.refuse(res, 400, 'auth', 'the login request is refused: ' + wrong.join('; '));
    launch.state = entry.state;
    launch.nonce = entry.nonce;
    const form = launch.fault ? FAULTS[launch.fault].form : undefined;
    if (form === 'hold') return this.html(res, '<p id="held">The login waits here.</p>');
    let fields = { id_token: await this.idToken(launch, entry.nonce) };
    if (form === 'other-state') fields.state = this.launch(launch.from).state;
    else if (form === 'replay') fields = this.launch(launch.from).posted;
    else if (form !== 'no-state') fields.state = entry.state;
    launch.posted = fields;
    this.html(res, `<form id="launch" method="post" action="${escapeHtml(get('redirect_uri'))}">` +
      Object.entries(fields).map(([k, v]) => `<input type="hidden" name="${k}" value="${escapeHtml(v)}">`).join('') +
      '</form><script>document.getElementById("launch").submit();</script>');
  }

  // The token endpoint: client credentials with a JWT assertion signed by the tool's key, checked
  // against the tool's key set; a bearer for the scopes asked for.
  async token(req, res) {
    const params = new URLSearchParams(await readBody(req));
    const entry = { params: Object.fromEntries(params) };
    const fail = (why) => {
      this.record('tokens', { ...entry, error: why });
      this.refuse(res, why.startsWith('invalid_client') ? 401 : 400, 'token', why);
    };
    if (!String(req.headers['content-type'] || '').startsWith('application/x-www-form-urlencoded'))
      return fail('invalid_request: the body is not a form');
    if (params.get('grant_type') !== 'client_credentials') return fail('unsupported_grant_type');
    if (params.get('client_assertion_type') !== ASSERTION_TYPE) return fail('invalid_request: client_assertion_type');
    const scopes = (params.get('scope') || '').split(' ').filter(Boolean);
    if (!scopes.length || scopes.some((s) => !Object.values(SCOPE).includes(s))) return fail('invalid_scope');
    let verified;
    try {
      verified = await jwtVerify(params.get('client_assertion') || '', this.toolKeySet, {
        algorithms: ['RS256'], issuer: this.clientId, subject: this.clientId, audience: this.urls.token,
        requiredClaims: ['jti', 'iat', 'exp'], clockTolerance: 5, maxTokenAge: '10 minutes',
      });
    } catch (e) {
      return fail(`invalid_client: the assertion does not verify against ${this.tool.jwks}: ` +
                  `${e.code || ''} ${e.message}`);
    }
    const { payload, protectedHeader } = verified;
    if (this.usedJtis.has(payload.jti)) return fail('invalid_client: the assertion\'s jti was used before');
    this.usedJtis.add(payload.jti);
    const bearer = crypto.randomBytes(24).toString('base64url');
    const grant = { bearer, scopes, expires: Date.now() + 3600 * 1000, kid: protectedHeader.kid,
                    assertion: payload, header: protectedHeader, jwks: this.tool.jwks };
    this.bearers.set(bearer, grant);
    this.record('tokens', { ...entry, grant });
    this.json(res, 200, { access_token: bearer, token_type: 'Bearer', expires_in: 3600, scope: scopes.join(' ') });
  }

  // The grant of the request's bearer when it holds the scope; else answers 401 and null.
  bearerFor(req, res, scope, kind) {
    const m = /^Bearer (\S+)$/.exec(req.headers.authorization || '');
    const grant = m && this.bearers.get(m[1]);
    if (!grant || grant.expires < Date.now() || !grant.scopes.includes(scope)) {
      const given = JSON.stringify(req.headers.authorization || '');
      this.refuse(res, 401, kind, `the bearer ${given} was not issued for ${scope}`);
      return null;
    }
    return grant;
  }

  // A line item's scores: POST <lineitem path>/scores?<its query>, with a bearer this platform
  // issued for the score scope and a score document.
  async score(req, res, url) {
    const body = await readBody(req);
    const lineItem = this.origin + url.pathname.replace(/\/scores$/, '') + url.search;
    const entry = {
      lineItem, contentType: req.headers['content-type'], authorization: req.headers.authorization, body,
    };
    const grant = this.bearerFor(req, res, SCOPE.score, 'score');
    if (!grant) return this.record('scores', { ...entry, status: 401 });
    entry.bearer = grant.bearer;
    const known = [...this.launches.values()].some((l) => l.lineItem === lineItem);
    if (!known) {
      this.record('scores', { ...entry, status: 404 });
      return this.refuse(res, 404, 'score', `no line item ${lineItem}`);
    }
    if ((req.headers['content-type'] || '').split(';')[0].trim() !== SCORE_TYPE) {
      this.record('scores', { ...entry, status: 415 });
      return this.refuse(res, 415, 'score', `the score's type is ${req.headers['content-type']}, not ${SCORE_TYPE}`);
    }
    let score;
    try { score = JSON.parse(body); } catch { score = null; }
    const wrong = [];
    if (!score || typeof score !== 'object') wrong.push('the body is not a JSON object');
    else {
      if (typeof score.userId !== 'string' || !score.userId) wrong.push('userId');
      if (typeof score.scoreGiven !== 'number' || typeof score.scoreMaximum !== 'number' ||
          score.scoreGiven < 0 || score.scoreGiven > score.scoreMaximum) wrong.push('scoreGiven/scoreMaximum');
      if (!['Initialized', 'Started', 'InProgress', 'Submitted', 'Completed'].includes(score.activityProgress))
        wrong.push('activityProgress');
      if (!['FullyGraded', 'Pending', 'PendingManual', 'Failed', 'NotReady'].includes(score.gradingProgress))
        wrong.push('gradingProgress');
      if (typeof score.timestamp !== 'string' || Number.isNaN(Date.parse(score.timestamp))) wrong.push('timestamp');
    }
    if (wrong.length) {
      this.record('scores', { ...entry, status: 400, wrong });
      return this.refuse(res, 400, 'score', 'the score is refused: ' + wrong.join(', '));
    }
    if (this.scoreFailures > 0) {
      this.scoreFailures--;
      this.record('scores', { ...entry, score, status: 503 });
      res.writeHead(503, { 'Content-Type': 'text/plain', 'Retry-After': '1' });
      return res.end('the gradebook is busy\n');
    }
    this.record('scores', { ...entry, score, status: 200 });
    this.json(res, 200, {});
  }

  // The course's members (names and roles), for a bearer with the memberships scope.
  memberships(req, res, url) {
    const grant = this.bearerFor(req, res, SCOPE.memberships, 'memberships');
    if (!grant) return;
    const courseId = decodeURIComponent(url.pathname.split('/')[2]);
    const members = new Map();
    for (const l of this.launches.values()) {
      if (l.course.id === courseId && !l.fault)
        members.set(l.user.sub, { user_id: l.user.sub, name: [l.user.given_name, l.user.family_name].join(' '),
                                  given_name: l.user.given_name, family_name: l.user.family_name,
                                  status: 'Active', roles: ROLES[l.role] });
    }
    this.record('memberships', { course: courseId, bearer: grant.bearer });
    this.json(res, 200, { id: url.href, context: { id: courseId }, members: [...members.values()] },
              'application/vnd.ims.lti-nrps.v2.membershipcontainer+json');
  }
}

export async function startPlatform(options) {
  return new Platform().start(options);
}

// The registration file (--lti-platforms) of these platforms.
export function writeRegistrations(file, platforms) {
  const all = {};
  for (const p of platforms) Object.assign(all, p.registration());
  fs.writeFileSync(file, JSON.stringify(all, null, 2) + '\n');
  return all;
}
