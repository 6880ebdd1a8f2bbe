<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>欢迎使用 Rilo</title></head>
<body>
<h1>欢迎使用 Rilo</h1>
<p>登录后这里显示您的门户首页。</p>
<ul><li><a href="/riloweb/NewRegister.do">注册新账号</a></li><li><a href="/HelpForRilo.html">帮助</a></li></ul>
<p><small>本机演示服务的门户页面</small></p>
</body></html>
