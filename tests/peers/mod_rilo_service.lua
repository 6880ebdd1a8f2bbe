-- What the service's XMPP servers do that a stock server does not, for the test peers.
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

module:hook("stanza/iq/jabber:iq:auth:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s_unauthed" or stanza.attr.type ~= "set" then
		return;
	end
	local query = stanza.tags[1];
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
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s_unauthed" or stanza.attr.type ~= "set" then
		return;
	end
	local query = stanza.tags[1];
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
-- gives stored policies, every other account has the default, ask.
local friend_policies = module:get_option("rilo_friend_policy", {});
local jid_split = require "util.jid".split;

module:hook("iq/host/jabber:iq:friendpolicy:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then
		origin.send(st.error_reply(stanza, "auth", "not-authorized"));
		return true;
	end
	if stanza.attr.type ~= "get" then
		origin.send(st.error_reply(stanza, "cancel", "feature-not-implemented"));
		return true;
	end
	-- The account is the one logged in on this stream, whatever "from" the client wrote.
	local node = jid_split(origin.full_jid) or origin.username;
	local action = friend_policies[node] or "ask";
	origin.send(st.reply(stanza):query("jabber:iq:friendpolicy"):text_tag("action", action));
	return true;
end);
