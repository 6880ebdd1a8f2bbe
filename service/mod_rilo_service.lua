-- What the service's XMPP servers do that a stock server does not: the project's module, loaded
-- by the local service and by the test peers.
--
-- Keep-alive: the client sends a top-level <alive/> element on an idle stream. A stock
-- server closes the stream on an unknown top-level element; the service's servers take it
-- quietly. With "rilo_alive_echo = true" the server answers each one with <alive/>, as a
-- server that speaks the keep-alive itself does.

local st = require "util.stanza";

local echo_alive = module:get_option_boolean("rilo_alive_echo", false);

local function take_alive(event)
	local origin = event.origin;
	if origin.type ~= "c2s" and origin.type ~= "c2s_unauthed" then
		return; -- only client streams speak the keep-alive
	end
	origin.log("debug", "Keep-alive received");
	if echo_alive then
		origin.send(st.stanza("alive"));
	end
	return true;
end

-- Before authentication the router fires "stanza/<name>" for elements of the default
-- namespace; after it, the element goes through the routing events by its address type.
module:hook("stanza/alive", take_alive, 1000);
for _, to_type in ipairs({ "bare", "full", "host", "self" }) do
	module:hook("alive/" .. to_type, take_alive, 1000);
	module:hook("pre-alive/" .. to_type, take_alive, 1000);
end

-- Legacy login of an account that does not exist: the stock plain password store fails on
-- such a name and the login is never answered. The service's servers refuse it.
local usermanager = require "core.usermanager";
local nodeprep = require "util.encodings".stringprep.nodeprep;

-- The legacy login's "set" from a stream not yet authenticated: origin, stanza and its query.
local function unauthed_login(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s_unauthed" or stanza.attr.type ~= "set" then
		return nil;
	end
	return origin, stanza, stanza.tags[1];
end

module:hook("stanza/iq/jabber:iq:auth:query", function(event)
	local origin, stanza, query = unauthed_login(event);
	if not origin then
		return;
	end
	local username = query:get_child_text("username");
	if not username or not (query:get_child("password") or query:get_child("digest")) then
		return;
	end
	local node = nodeprep(username);
	if node and usermanager.user_exists(node, module.host) then
		return; -- a known account: the login module decides
	end
	origin.send(st.error_reply(stanza, "auth", "not-authorized"));
	return true;
end, 10);

-- Digest login: the service's servers keep plain passwords and accept the SHA-1 of the stream
-- id followed by the password in place of the password itself. The stock login module knows
-- only the plain form and would answer a digest with the list of its fields.
local sessionmanager = require "core.sessionmanager";
local resourceprep = require "util.encodings".stringprep.resourceprep;
local sha1 = require "util.hashes".sha1;

module:hook("stanza/iq/jabber:iq:auth:query", function(event)
	local origin, stanza, query = unauthed_login(event);
	if not origin then
		return;
	end
	local digest = query:get_child_text("digest");
	local username = query:get_child_text("username");
	if not digest or not username or query:get_child("password") then
		return; -- the plain form goes to the login module
	end
	local node = nodeprep(username);
	local resource = resourceprep(query:get_child_text("resource") or "");
	if not node or not resource or resource == "" then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local password = usermanager.user_exists(node, module.host) and usermanager.get_password(node, module.host);
	if not password or not origin.streamid or sha1(origin.streamid .. password, true) ~= digest:lower() then
		origin.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end
	local ok, err_type, err, err_msg = sessionmanager.make_authenticated(origin, node);
	if not ok then
		origin.send(st.error_reply(stanza, "auth", "not-authorized", err_type));
		return true;
	end
	ok, err_type, err, err_msg = sessionmanager.bind_resource(origin, resource);
	if not ok then
		origin.send(st.error_reply(stanza, err_type, err, err_msg));
		origin.username, origin.type = nil, "c2s_unauthed";
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end, 20);

-- Server-pushed settings: the service answers a get in its private namespace with the
-- settings items, each an <item type="..."> holding the value as text. The values come from
-- "rilo_dynamic_config = { effectivenessforperiod = "12", ... }"; without it the answer is an
-- empty query, which leaves the client's defaults alone.
local dynamic_config = module:get_option("rilo_dynamic_config", {});
local xmlns_dynamic_config = "rilo:x:data";

local function answer_dynamic_config(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "get" then
		return; -- pushes go from the server to the client only
	end
	local reply = st.reply(stanza):query(xmlns_dynamic_config);
	local names = {};
	for name in pairs(dynamic_config) do
		names[#names + 1] = name;
	end
	table.sort(names); -- a stable order on the wire
	for _, name in ipairs(names) do
		reply:tag("item", { type = name }):text(tostring(dynamic_config[name])):up();
	end
	origin.send(reply);
	return true;
end

for _, to_type in ipairs({ "self", "bare", "host" }) do
	module:hook("iq/" .. to_type .. "/" .. xmlns_dynamic_config .. ":query", answer_dynamic_config);
end

-- Friend policy: what the account does with a stranger's request to add it (ask, allow or
-- refuse). The service stores one per account; "rilo_friend_policy = { alice = "allow" }"
-- gives stored policies, every other account has the default, ask. A set with one <action>
-- changes the account's policy until the server stops; the accounts of
-- "rilo_friend_policy_locked = { bob = true }" keep theirs and get "not-allowed".
local friend_policies = module:get_option("rilo_friend_policy", {});
local locked_policies = module:get_option("rilo_friend_policy_locked", {});
local changed_policies = {};
local known_policies = { ask = true, allow = true, refuse = true };
local jid_split = require "util.jid".split;

module:hook("iq/host/jabber:iq:friendpolicy:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then
		origin.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end
	-- The account is the one logged in on this stream, whatever "from" the client wrote.
	local node = jid_split(origin.full_jid) or origin.username;
	if stanza.attr.type == "set" then
		local action = stanza.tags[1]:get_child_text("action");
		if not known_policies[action] then
			origin.send(st.error_reply(stanza, "modify", "bad-request"));
		elseif locked_policies[node] then
			origin.send(st.error_reply(stanza, "cancel", "not-allowed"));
		else
			changed_policies[node] = action;
			origin.send(st.reply(stanza));
		end
		return true;
	end
	if stanza.attr.type ~= "get" then
		origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
		return true;
	end
	local action = changed_policies[node] or friend_policies[node] or "ask";
	origin.send(st.reply(stanza):query("jabber:iq:friendpolicy"):text_tag("action", action));
	return true;
end);

-- Roster items keep the service's private attributes: the contact's mobile number, an alias
-- and the privacy action. The stock roster module rebuilds an item from name and groups on
-- every set and writes only the standard attributes; this set handler goes first and keeps
-- the extras, and a filter on every client stream adds them to each roster result and push.
local rostermanager = require "core.rostermanager";
local filters = require "util.filters";
local jid_bare = require "util.jid".bare;
local jid_prep = require "util.jid".prep;
local jid_resource = require "util.jid".resource;
local xmlns_roster = "jabber:iq:roster";
local private_attributes = { "mobile", "alias", "action" };

local function non_empty(text)
	if text == nil or text == "" then
		return nil;
	end
	return text;
end

module:hook("iq/self/jabber:iq:roster:query", function(event)
	local session, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" or not session.roster then
		return;
	end
	local query = stanza.tags[1];
	local item = #query.tags == 1 and query.tags[1];
	if not item or item.name ~= "item" or item.attr.xmlns ~= xmlns_roster or not item.attr.jid
			or item.attr.subscription == "remove" then
		return; -- removals and malformed sets: the stock handler answers them
	end
	local from_node, from_host = jid_split(stanza.attr.from);
	local jid = jid_prep(item.attr.jid);
	if not jid or jid_resource(jid) or jid == from_node .. "@" .. from_host then
		return; -- refused by the stock handler
	end
	local old = session.roster[jid];
	local new = { name = non_empty(item.attr.name), groups = {} };
	if old then
		new.subscription, new.ask, new.approved = old.subscription, old.ask, old.approved;
		new.action = old.action; -- the privacy action is the server's; a set may change it
	else
		new.subscription = "none";
	end
	new.mobile = non_empty(item.attr.mobile);
	new.alias = non_empty(item.attr.alias);
	if non_empty(item.attr.action) then
		new.action = item.attr.action:lower();
	end
	for group in item:childtags("group") do
		local text = group:get_text();
		if text then
			new.groups[text] = true;
		end
	end
	local ok, err_type, err_cond, err_msg = rostermanager.add_to_roster(session, jid, new);
	if not ok then
		session.send(st.error_reply(stanza, err_type, err_cond, err_msg));
		return true;
	end
	session.send(st.reply(stanza));
	rostermanager.roster_push(from_node, from_host, jid);
	return true;
end, 10);

-- Writes the stored extras into the items of an outgoing roster result or push.
local function add_private_attributes(stanza, session)
	if type(stanza) ~= "table" or stanza.name ~= "iq" or not session.roster then
		return stanza;
	end
	local query = stanza.tags[1];
	if not query or query.name ~= "query" or query.attr.xmlns ~= xmlns_roster then
		return stanza;
	end
	for _, item in ipairs(query.tags) do
		if item.name == "item" and item.attr.jid then
			local stored = session.roster[item.attr.jid];
			for _, name in ipairs(private_attributes) do
				item.attr[name] = stored and non_empty(stored[name]) or nil;
			end
		end
	end
	return stanza;
end

module:hook("resource-bind", function(event)
	filters.add_filter(event.session, "stanzas/out", add_private_attributes);
end);

-- Privacy actions. The client addresses
--   <iq type="set" to="contact@host"><query xmlns="jabber:iq:privacy">
--     <item type="jid" action="deny|allow" value="contact@host"/></query></iq>
-- to the contact; the server takes it. Each side's roster item of the other holds what the
-- pair stands at: "deny" (this side blocked the other), "block" (the other blocked this
-- side), "stop" (both) or "allow". The user gets a result from the server with the action now
-- on the user's item; the contact's sessions get a push of the contact's item of the user.
-- Messages and presences of a denied contact still pass: the client drops them.
local xmlns_privacy = "jabber:iq:privacy";

local function blocked_by_self(action)
	return action == "deny" or action == "stop";
end

local function blocked_by_other(action)
	return action == "block" or action == "stop";
end

local function pair_action(by_self, by_other)
	if by_self and by_other then
		return "stop";
	elseif by_self then
		return "deny";
	elseif by_other then
		return "block";
	end
	return "allow";
end

local function take_privacy_action(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username or stanza.attr.type ~= "set" then
		return; -- only a user's request is the server's to take
	end
	local item = stanza.tags[1]:get_child("item");
	local action = item and item.attr.action and item.attr.action:lower();
	if not item or item.attr.type ~= "jid" or (action ~= "deny" and action ~= "allow") then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local user = origin.username .. "@" .. origin.host;
	local contact = jid_prep(item.attr.value or stanza.attr.to);
	if not contact or contact ~= jid_bare(contact) or contact ~= jid_prep(jid_bare(stanza.attr.to)) then
		origin.send(st.error_reply(stanza, "modify", "bad-request", "The value must be the addressee's bare JID"));
		return true;
	end
	if contact == user then
		origin.send(st.error_reply(stanza, "cancel", "not-allowed"));
		return true;
	end
	local deny = action == "deny";

	-- The user's own item of the contact.
	local roster = rostermanager.load_roster(origin.username, origin.host);
	local own = roster[contact];
	local own_action = pair_action(deny, own and blocked_by_other(own.action));
	if own then
		own.action = own_action;
		rostermanager.save_roster(origin.username, origin.host, roster, contact);
	end

	-- The contact's item of the user, when the contact is an account here.
	local contact_node, contact_host = jid_split(contact);
	if contact_node and contact_host == module.host and usermanager.user_exists(contact_node, contact_host) then
		local contact_roster = rostermanager.load_roster(contact_node, contact_host);
		local theirs = contact_roster[user];
		if theirs then
			theirs.action = pair_action(blocked_by_self(theirs.action), deny);
			rostermanager.save_roster(contact_node, contact_host, contact_roster, user);
			rostermanager.roster_push(contact_node, contact_host, user);
		end
	end

	local reply = st.reply(stanza);
	reply.attr.from = module.host;
	reply:tag("query", { xmlns = xmlns_privacy }):tag("item", { jid = contact, action = own_action });
	origin.send(reply);
	return true;
end

module:hook("iq/bare/" .. xmlns_privacy .. ":query", take_privacy_action, 10);

-- Invisibility. An initial presence of type "invisible" (no "to") makes the session
-- available to what is sent to the account, messages and roster pushes, while its contacts go
-- on seeing it offline: nothing is broadcast, and a contact's probe is answered with
-- "unavailable" for it. It still probes its contacts, which tells nobody it is there.
-- Directed presences go out as usual. Later presences without "to" make it visible again.
local core_post_stanza = prosody.core_post_stanza;
local recalc_resource_map = require "util.presence".recalc_resource_map;

local function go_invisible(origin, stanza)
	local user = prosody.bare_sessions[origin.username .. "@" .. origin.host];
	local roster = origin.roster or {};
	local priority = tonumber(stanza:get_child_text("priority") or "") or 0;
	local first = origin.presence == nil;
	if not first and not origin.rilo_invisible then
		-- Leaving a visible state: the contacts see it go offline.
		local gone = st.presence({ type = "unavailable", from = origin.full_jid });
		for jid, item in pairs(roster) do
			if jid and (item.subscription == "both" or item.subscription == "from") then
				gone.attr.to = jid;
				core_post_stanza(origin, gone, true);
			end
		end
	end
	origin.rilo_invisible = true;
	-- What probes and the account's other resources get for this session.
	origin.presence = st.presence({ type = "unavailable", from = origin.full_jid });
	origin.priority = math.max(-128, math.min(127, priority));
	recalc_resource_map(user);
	if first then
		local probe = st.presence({ from = origin.full_jid, type = "probe" });
		for jid, item in pairs(roster) do
			if jid and (item.subscription == "both" or item.subscription == "to") then
				probe.attr.to = jid;
				core_post_stanza(origin, probe, true);
			end
		end
		for jid, pending in pairs(roster[false] and roster[false].pending or {}) do
			local subscribe = type(pending) == "table" and st.deserialize(pending) or st.presence();
			subscribe.attr.type, subscribe.attr.from, subscribe.attr.to = "subscribe", jid, nil;
			origin.send(subscribe);
		end
	end
end

module:hook("pre-presence/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username or stanza.attr.to ~= nil then
		return;
	end
	if stanza.attr.type == "invisible" then
		go_invisible(origin, stanza);
		return true;
	end
	if origin.rilo_invisible and (stanza.attr.type == nil or stanza.attr.type == "unavailable") then
		-- Visible again (or gone): the stock handler broadcasts it. The session's stand-in
		-- presence keeps it from counting as initial, so the contacts are not probed twice.
		origin.rilo_invisible = nil;
	end
end, 10);

-- Relay list: a get in "c1:voip:vtslist" to the server is answered with the service's relays,
-- one <vts vid host port persons/> each, directly under the answer's iq. The relays come from
-- "rilo_relays = { { vid = "1", host = "127.0.0.1", port = 8000, persons = 0 }, ... }".
local relays = module:get_option("rilo_relays", {});

module:hook("iq/host/c1:voip:vtslist:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "get" then
		origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
		return true;
	end
	local reply = st.reply(stanza);
	for index, relay in ipairs(relays) do
		reply:tag("vts", { vid = tostring(relay.vid or index), host = relay.host, port = tostring(relay.port),
			persons = tostring(relay.persons or 0) }):up();
	end
	origin.send(reply);
	return true;
end);

-- The user's own card set in parts. The client writes its card from two places: the profile
-- editor (the person's fields) and the portrait (its id and data). The service's servers keep
-- every field a set does not carry, where a stock server would replace the whole card.
local function merge_own_vcard(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" or origin.type ~= "c2s" or not origin.username then
		return;
	end
	local to = stanza.attr.to;
	if to and to ~= origin.username .. "@" .. origin.host then
		return;
	end
	local incoming = stanza.tags[1];
	local card = st.deserialize(module:open_store("vcard"):get(origin.username));
	if not card then
		return; -- nothing stored yet: the vcard module stores the set as it stands
	end
	for child in incoming:childtags() do
		card:maptags(function(kept)
			if kept.name == child.name then
				return nil;
			end
			return kept;
		end);
		card:add_child(st.clone(child));
	end
	if module:open_store("vcard"):set(origin.username, st.preserialize(card)) then
		origin.send(st.reply(stanza));
	else
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
	end
	return true;
end
module:hook("iq/self/vcard-temp:vCard", merge_own_vcard, 10);
module:hook("iq/bare/vcard-temp:vCard", merge_own_vcard, 10);

-- The user's own card asked at one of his full JIDs. The client asks its own vCard at its own
-- full JID; the service's servers answer that themselves with the account's stored card,
-- where a stock server would route it to the resource, back to the client. So they do for a
-- card asked at another local user's client resource "Vexa" (a custom portrait's data is
-- fetched there). Requests for other users' other resources are routed as usual; bare JIDs
-- are the vcard module's.
local vcards = module:open_store("vcard"); -- the vcard module's store
local xmlns_vcard = "vcard-temp";

module:hook("iq/full", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "get" or origin.type ~= "c2s" or not origin.username then
		return;
	end
	local query = stanza.tags[1];
	if not query or query.name ~= "vCard" or query.attr.xmlns ~= xmlns_vcard then
		return;
	end
	local node, host, resource = jid_split(stanza.attr.to);
	if host ~= module.host or (node ~= origin.username and resource ~= "Vexa") then
		return; -- another user's other resource: routed
	end
	local card = st.deserialize(vcards:get(node));
	if card then
		origin.send(st.reply(stanza):add_child(card));
	else
		origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
	end
	return true;
end, 10);

-- Voice mail. A get in "c1:leaveword" to the server gives the voice-mail HTTP service's host and
-- paths, from "rilo_voice_mail = { ping = "127.0.0.28", upload = "/UnloadFile/fileupload",
-- download = "/UnloadFile/Download?filename=", delfile = "/UnloadFile/Delete?filename=" }"
-- (without it the server knows no such service).
local voice_mail = module:get_option("rilo_voice_mail", nil);
local voice_mail_fields = { "ping", "upload", "download", "delfile" };

local function answer_voice_mail_service(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "get" or not voice_mail then
		origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
		return true;
	end
	local reply = st.reply(stanza):tag("query", { xmlns = "c1:leaveword" });
	for _, name in ipairs(voice_mail_fields) do
		reply:text_tag(name, tostring(voice_mail[name] or ""));
	end
	origin.send(reply);
	return true;
end
module:hook("iq/host/c1:leaveword:query", answer_voice_mail_service);
module:hook("iq/self/c1:leaveword:query", answer_voice_mail_service);

-- The notices of voice messages ("leaveword-temp"). A sender's "add" notice to a recipient is
-- kept for the recipient (and delivered as usual when the recipient is online); the recipient's
-- get to the server lists what is kept, and its "delete" notice to the server drops the file.
local leave_words = module:open_store("rilo_leave_word");
local leave_word_fields = { "filename", "filesize", "senddate", "downurl", "delfileurl" };

local function keep_leave_word(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" or origin.type ~= "c2s" or not origin.username then
		return;
	end
	local query = stanza:get_child("query", "leaveword-temp");
	local node, host = jid_split(stanza.attr.to);
	if not query or not node or host ~= module.host then
		return;
	end
	local kept = leave_words:get(node) or {};
	for item in query:childtags("item") do
		local filename = item:get_child_text("filename");
		if item:get_child_text("operation") == "add" and filename and filename ~= "" then
			local entry = { jid = origin.username .. "@" .. origin.host };
			for _, name in ipairs(leave_word_fields) do
				entry[name] = item:get_child_text(name) or "";
			end
			table.insert(kept, entry);
		end
	end
	leave_words:set(node, kept);
	if not prosody.full_sessions[stanza.attr.to] then
		origin.send(st.reply(stanza)); -- kept for the recipient's next login
		return true;
	end
end
module:hook("iq/full", keep_leave_word, 10);
module:hook("iq/bare/leaveword-temp:query", function(event)
	if event.to_self then
		return; -- the own account's requests: below
	end
	if keep_leave_word(event) == nil and event.stanza.attr.type == "set" then
		event.origin.send(st.reply(event.stanza));
	end
	return true;
end);

local function own_leave_words(event)
	local origin, stanza = event.origin, event.stanza;
	if not origin.username then
		return;
	end
	local query = stanza.tags[1];
	local kept = leave_words:get(origin.username) or {};
	if stanza.attr.type == "get" then
		local reply = st.reply(stanza):tag("query", { xmlns = "leaveword-temp" });
		for _, entry in ipairs(kept) do
			reply:tag("item", { jid = entry.jid });
			for _, name in ipairs(leave_word_fields) do
				reply:text_tag(name, entry[name]);
			end
			reply:up();
		end
		origin.send(reply);
		return true;
	end
	for item in query:childtags("item") do
		if item:get_child_text("operation") == "delete" then
			local filename = item:get_child_text("filename");
			for index = #kept, 1, -1 do
				if kept[index].filename == filename then
					table.remove(kept, index);
				end
			end
		end
	end
	leave_words:set(origin.username, kept);
	origin.send(st.reply(stanza));
	return true;
end
module:hook("iq/self/leaveword-temp:query", own_leave_words);
module:hook("iq/host/leaveword-temp:query", own_leave_words);
