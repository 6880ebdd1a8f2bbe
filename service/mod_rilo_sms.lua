-- The service's SMS gateway: a component on "sms." and the XMPP host, whose users are the
-- numbers SMS go to. The client sends
--   <message to="number@sms.host" type="sms"><body>signature:text</body></message>
-- per recipient. The gateway records every SMS it takes (the store "rilo_sms" keeps each
-- sender's list, the log a line each) and hands it on to the number's account of the host as
--   <message from="sender@sms.host" to="number@host" type="sms"><body>...</body></message>
-- which is how an SMS reaches a client. What it cannot take it answers with a message of type
-- "error" from the number at the gateway, whose <error code="..."> says why:
--   1007  the number is not all digits        1008  the number has more than 9 digits
--   1009  the text is longer than the limit   404   no account has the number
--   401   the number's SMS service is off (listed in "rilo_sms_unsubscribed")
-- Settings: rilo_sms_max_length (characters, default 140), rilo_sms_unsubscribed (numbers).

local st = require "util.stanza";
local jid_split = require "util.jid".split;
local usermanager = require "core.usermanager";

local parent_host = module:get_option_string("rilo_sms_parent", (module.host:gsub("^sms%.", "")));
local max_length = module:get_option_number("rilo_sms_max_length", 140);
local unsubscribed = module:get_option_set("rilo_sms_unsubscribed", {});
local records = module:open_store("rilo_sms");

local function utf8_length(text)
	local _, count = text:gsub("[^\128-\191]", "");
	return count;
end

local function answer_error(stanza, code)
	local reply = st.message({ type = "error", from = stanza.attr.to, to = stanza.attr.from, id = stanza.attr.id })
		:tag("error", { code = code, type = "cancel" })
		:tag("undefined-condition", { xmlns = "urn:ietf:params:xml:ns:xmpp-stanzas" }):up():up();
	module:send(reply);
end

-- Why the gateway refuses the SMS, or nil when it takes it.
local function refusal(number, body)
	if not number or not number:match("^%d+$") then
		return "1007";
	elseif #number > 9 then
		return "1008";
	elseif utf8_length(body) > max_length then
		return "1009";
	elseif not usermanager.user_exists(number, parent_host) then
		return "404";
	elseif unsubscribed:contains(number) then
		return "401";
	end
	return nil;
end

local function take_sms(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "sms" then
		return true; -- the gateway speaks nothing else
	end
	local sender, sender_host = jid_split(stanza.attr.from);
	if not sender or sender_host ~= parent_host then
		return true; -- only the service's own users send SMS
	end
	local number = jid_split(stanza.attr.to);
	local body = stanza:get_child_text("body") or "";
	local code = refusal(number, body);
	module:log("info", "SMS from %s to %s (%s): %s", sender, tostring(number), code or "taken", body);
	if code then
		answer_error(stanza, code);
		return true;
	end
	local sent = records:get(sender) or {};
	sent[#sent + 1] = { to = number, body = body, when = os.time() };
	records:set(sender, sent);
	module:send(st.message({ type = "sms", from = sender .. "@" .. module.host, to = number .. "@" .. parent_host })
		:text_tag("body", body));
	return true;
end

for _, to_type in ipairs({ "bare", "full", "host" }) do
	module:hook("message/" .. to_type, take_sms);
end
