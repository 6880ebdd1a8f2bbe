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
