<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>注册新账号</title></head>
<body>
<h1>注册新账号</h1>
<p>演示：点击下面的链接结束注册，新账号号码会填入登录面板。</p>
<p><a href="/riloweb/register/End.jsp?riloid=100001002&amp;result=ok">完成注册（账号 100001002）</a></p>
<p><small>本机演示服务的门户页面</small></p>
</body></html>
